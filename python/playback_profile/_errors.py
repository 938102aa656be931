"""The exception a failed library call raises."""

from __future__ import annotations

from ._lib import lib, text


class Error(ValueError):
    """A call into the library failed with a status code.

    Attributes:
        status: the library's status code (1 for ERR_NO_SUCH_PRESET ... 8 for ERR_OOM).
        name: the code's text, such as "ERR_NO_SUCH_BAND".

    The message gives the call and the library's last-error text, which for
    ERR_FIELD_INVALID names the field ("ERR_FIELD_INVALID:AudioBitrate").
    """

    status: int
    name: str

    def __init__(self, status: int, message: str) -> None:
        super().__init__(message)
        self.status = status
        self.name = status_name(status)


def status_name(status: int) -> str:
    """The text of a status code: "OK", "ERR_NO_SUCH_PRESET" ... "ERR_UNKNOWN_STATUS"."""
    return text(lib.qx_status_text(status)) or "ERR_UNKNOWN_STATUS"


def fail(status: int, call: str, detail: str | None = None) -> Error:
    """The Error for STATUS from CALL; DETAIL (a last-error text, or what was wrong) follows
    the code's name."""
    name = status_name(status)
    if not detail or detail.startswith(name):
        return Error(status, f"{call}: {detail or name}")
    return Error(status, f"{call}: {name}: {detail}")
