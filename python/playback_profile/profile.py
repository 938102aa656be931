"""Transcode profiles: the library's store of 64 profile slots, one Profile per slot.

The store is process-wide and takes no locks, and its texts live in storage that the next
call overwrites: every call, and the copy of the text it returns, runs under one module lock.
A profile collected by the garbage collector may be finalised in the middle of such a call, so
its slot is freed then only if the lock is free, and otherwise at the start of the next call.
"""

from __future__ import annotations

import threading
import weakref
from contextlib import contextmanager
from types import TracebackType
from typing import Any, Iterator, Optional, Type, Union

from ._errors import Error, fail
from ._lib import QX_ERR_FIELD_INVALID, QX_ERR_INVALID_ARG, QX_OK, ffi, lib, text

_store_lock = threading.Lock()
_collected: list[int] = []  # slots of collected profiles, freed by the next call


@contextmanager
def _store() -> Iterator[None]:
    with _store_lock:
        while _collected:
            lib.qxtp_profile_destroy(_collected.pop())
        yield


FIELDS = tuple(
    text(lib.qxtp_profile_field_name(i)) or "" for i in range(lib.qxtp_profile_field_count())
)
"""The seventeen field names in table order ("ProfileName", "FormatCreator", ...)."""

FieldValue = Union[str, bytes, int, bool, None]


def _store_error(status: int, call: str) -> Error:
    return fail(status, call, text(lib.qxtp_last_error()))


def _collect(profile_id: int) -> None:
    if _store_lock.acquire(blocking=False):
        try:
            lib.qxtp_profile_destroy(profile_id)
        finally:
            _store_lock.release()
    else:
        _collected.append(profile_id)


def _encode(value: str, what: str) -> bytes:
    data = value.encode("utf-8", "surrogateescape")
    if b"\0" in data:  # the library would keep only the text before it
        raise ValueError(f"{what}: a text with a NUL character")
    return data


def _field_text(value: FieldValue, field: str) -> Any:
    if value is None:
        return ffi.NULL  # empties the field
    if isinstance(value, bool):
        return b"true" if value else b"false"
    if isinstance(value, int):
        return str(value).encode()
    if isinstance(value, bytes):
        if b"\0" in value:
            raise ValueError(f"profile[{field!r}]: a text with a NUL character")
        return value
    if isinstance(value, str):
        return _encode(value, f"profile[{field!r}]")
    raise TypeError(f"profile[{field!r}]: a field holds text, not {type(value).__name__}")


class Profile:
    """A transcode profile: seventeen named text fields in one of the library's 64 slots.

    Args:
        name: the ProfileName (cut to 127 bytes), or None for none.

    Fields are read and set by name, as text: p["FormatCreator"] = "mp4". Setting also takes
    an int (written in decimal), a bool ("true"/"false") or None (empties the field). A text
    is stored even when its type rejects it (see validate()). Each field holds at most 127
    bytes; a longer text is cut without splitting a UTF-8 character.

    The slot is freed by close(), at the end of a with-block, or when the object is collected.

    Raises:
        Error: ERR_OOM when all 64 slots are in use.
    """

    def __init__(self, name: Optional[str] = None) -> None:
        encoded = ffi.NULL if name is None else _encode(name, "Profile")
        with _store():
            profile_id = lib.qxtp_profile_create(encoded)
            if profile_id < 0:
                raise _store_error(-profile_id, f"Profile({name!r})")
        self._attach(profile_id)

    def _attach(self, profile_id: int) -> None:
        self._id: Optional[int] = profile_id
        self._finalizer = weakref.finalize(self, _collect, profile_id)

    @classmethod
    def from_json(cls, text_: Union[str, bytes]) -> "Profile":
        """A new profile from JSON text such as to_json() writes.

        For each field the first member of its name decides; strings, booleans and integers
        are set as text, other members (and "FileType") are ignored.

        Raises:
            Error: ERR_INVALID_ARG for text that is not strict JSON with an object root,
                ERR_OOM when no slot is free.
        """
        data = text_ if isinstance(text_, bytes) else _encode(text_, "Profile.from_json")
        with _store():
            profile_id = lib.qxtp_profile_from_json(data)
            if profile_id < 0:
                raise _store_error(-profile_id, "Profile.from_json")
        profile = cls.__new__(cls)
        profile._attach(profile_id)
        return profile

    @property
    def id(self) -> int:
        """The library's profile id, 0..63, for C code sharing the process."""
        if self._id is None:
            raise ValueError("the profile is closed")
        return self._id

    @property
    def closed(self) -> bool:
        """True once close() has freed the slot."""
        return self._id is None

    def close(self) -> None:
        """Free the profile's slot; later use raises ValueError. Closing again does nothing."""
        profile_id = self._id
        self._id = None
        if self._finalizer.detach() is not None:
            with _store():
                lib.qxtp_profile_destroy(profile_id)

    def __enter__(self) -> "Profile":
        return self

    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        tb: Optional[TracebackType],
    ) -> None:
        self.close()

    def __repr__(self) -> str:
        if self._id is None:
            return "<Profile closed>"
        return f"<Profile {self._id} {self['ProfileName']!r}>"

    # MARK: fields

    def __getitem__(self, field: str) -> str:
        """The field's text. Raises Error (ERR_UNKNOWN_FIELD) for another name."""
        pid = self.id
        with _store():
            value = lib.qxtp_profile_get(pid, _encode(field, "profile[]"))
            if value == ffi.NULL:
                raise _store_error(_status_of_last_error(), f"profile[{field!r}]")
            return text(value) or ""

    def __setitem__(self, field: str, value: FieldValue) -> None:
        """Set the field's text.

        Raises:
            Error: ERR_UNKNOWN_FIELD, or ERR_FIELD_INVALID for a text a "uint_string" field
                rejects (stored all the same, with the warning "ERR_FIELD_INVALID:<field>").
                A rejected "int" or "bool" text only shows in validate().
        """
        pid = self.id
        data = _field_text(value, field)
        with _store():
            status = lib.qxtp_profile_set(pid, _encode(field, "profile[]"), data)
            if status:
                raise _store_error(status, f"profile[{field!r}] = {value!r}")

    def __contains__(self, field: object) -> bool:
        """True for the seventeen field names."""
        return field in FIELDS

    def __iter__(self) -> Iterator[str]:
        """The field names in table order."""
        return iter(FIELDS)

    def __len__(self) -> int:
        """17, the number of fields."""
        return len(FIELDS)

    def keys(self) -> tuple[str, ...]:
        """The seventeen field names in table order, so dict(profile) copies the fields."""
        return FIELDS

    def validate(self) -> list[str]:
        """Check every field against its type's rule.

        Returns:
            The names of the invalid fields in table order; empty when all are valid. Each
            invalid field also logs "ERR_FIELD_INVALID:<field>" in the warning log.
        """
        pid = self.id
        with _store():
            status = lib.qxtp_profile_validate(pid)
            if status not in (QX_OK, QX_ERR_FIELD_INVALID):
                raise _store_error(status, "validate")
            return [f for f in FIELDS if not lib.qxtp_profile_field_valid(pid, f.encode())]

    # MARK: outputs

    @property
    def ffmpeg_args(self) -> str:
        """ffmpeg's options for the profile, each followed by one space
        ("-c:v libx264 -b:a 128000 ")."""
        pid = self.id
        with _store():
            args = lib.qxtp_profile_to_ffmpeg_args(pid)
            if args == ffi.NULL:
                raise _store_error(_status_of_last_error(), "ffmpeg_args")
            return text(args) or ""

    @property
    def file_type(self) -> str:
        """The output file extension from FormatCreator (".mp4"), or "" when there is none."""
        pid = self.id
        with _store():
            ext = lib.qxtp_profile_file_type(pid)
            if ext == ffi.NULL:
                raise _store_error(_status_of_last_error(), "file_type")
            return text(ext) or ""

    def to_json(self) -> str:
        """The profile as compact JSON: the seventeen fields in table order, then "FileType".

        Raises:
            Error: ERR_OOM when a field's text is not well-formed UTF-8.
        """
        pid = self.id
        with _store():
            doc = lib.qxtp_profile_to_json(pid)
            if doc == ffi.NULL:
                raise _store_error(_status_of_last_error(), "to_json")
            return text(doc) or ""


def _status_of_last_error() -> int:
    # Calls that return a text say why they failed only in the last-error text.
    message = text(lib.qxtp_last_error()) or ""
    for status in range(1, 9):
        name = text(lib.qx_status_text(status)) or ""
        if message == name or message.startswith(name + ":"):
            return status
    return QX_ERR_INVALID_ARG
