"""playback_profile: the playback-profile library's equaliser, fit and transcode profiles on
numpy arrays.

    import playback_profile as pp
    eq = pp.Equaliser(rate=48000, preset="PS_rock")
    y = eq.process(x)          # x: float32 or int16, (frames,) or (frames, channels)

The package is pure Python over the C library (libplayback-profile.so.0), called through cffi
in ABI mode. It loads the library named by the environment variable PLAYBACK_PROFILE_LIB, or
else the one the system's loader finds.
"""

from __future__ import annotations

from ._errors import Error
from ._lib import lib as _lib_handle
from ._lib import text as _text
from ._log import clear_warnings, warnings
from .equaliser import Equaliser, presets
from .fit import FitResult, fit_gains
from .profile import Profile

__version__: str = _text(_lib_handle.qx_version()) or ""
"""The version of the loaded C library, "MAJOR.MINOR.PATCH"."""

__all__ = [
    "Equaliser",
    "Error",
    "FitResult",
    "Profile",
    "clear_warnings",
    "fit_gains",
    "presets",
    "warnings",
]
