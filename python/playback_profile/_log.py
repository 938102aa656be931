"""The library's process-wide warning log."""

from __future__ import annotations

from ._lib import lib, text


def warnings() -> list[str]:
    """The warnings logged so far, oldest first (at most 64; later ones are dropped).

    The equaliser logs one for each clamped gain ("gain clamp band2 30.000 -> [-24,24]"), the
    profiles one for each rejected or invalid field ("ERR_FIELD_INVALID:AudioBitrate"). The log
    is shared by everything in the process that uses the library, C code included; only
    clear_warnings() empties it. Safe from any thread.
    """
    found = []
    for i in range(lib.qx_warning_count()):
        entry = text(lib.qx_warning(i))
        if entry is not None:  # another thread cleared the log meanwhile
            found.append(entry)
    return found


def clear_warnings() -> None:
    """Forget every logged warning. Safe from any thread."""
    lib.qx_clear_warnings()
