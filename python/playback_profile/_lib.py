"""Loads the C library through cffi in ABI mode and declares the part of its interface the
package calls.

The library is found through the environment variable PLAYBACK_PROFILE_LIB (a path to the
shared library) first, then through the system's loader by its soname. Nothing is compiled:
cffi reads the declarations below at import time and calls the exports through libffi,
releasing the GIL for the length of every call.
"""

from __future__ import annotations

import os
from typing import Any

import cffi

ENV_VAR = "PLAYBACK_PROFILE_LIB"
SONAME = "libplayback-profile.so.0"

# The declarations of include/qx_common.h, qxeq.h and qxtp.h that the package uses, as the
# headers give them (cffi checks nothing against the library: keep them in step by hand).
_DECLARATIONS = """
const char *qx_status_text(int32_t status);
const char *qx_version(void);
void qx_clear_warnings(void);
int32_t qx_warning_count(void);
const char *qx_warning(int32_t index);

int32_t qxeq_preset_count(void);
const char *qxeq_preset_name(uint32_t index);
int32_t qxeq_preset_index_by_name(const char *name);

typedef struct qxeq_eq qxeq_eq;
qxeq_eq *qxeq_eq_new(void);
void qxeq_eq_free(qxeq_eq *eq);
int32_t qxeq_eq_set_preset(qxeq_eq *eq, const char *name);
int32_t qxeq_eq_preset(const qxeq_eq *eq);
int32_t qxeq_eq_set_gain(qxeq_eq *eq, uint32_t band, double gain_db);
double qxeq_eq_get_gain(qxeq_eq *eq, uint32_t band);
int32_t qxeq_eq_is_bypassed(const qxeq_eq *eq);
int32_t qxeq_eq_sample_rate(const qxeq_eq *eq);
int32_t qxeq_eq_set_sample_rate(qxeq_eq *eq, int32_t hz);
void qxeq_eq_reset_state(qxeq_eq *eq);
const char *qxeq_eq_last_error(const qxeq_eq *eq);
int32_t qxeq_eq_coeffs(qxeq_eq *eq, uint32_t band, double *b0, double *b1, double *b2,
                       double *a0, double *a1, double *a2);
double qxeq_eq_response_db(const qxeq_eq *eq, double hz);
double qxeq_eq_peak_db(const qxeq_eq *eq, double *at_hz);
int32_t qxeq_eq_process_f32(qxeq_eq *eq, float *samples, int32_t frames, int32_t channels);
int32_t qxeq_eq_process_s16(qxeq_eq *eq, int16_t *samples, int32_t frames, int32_t channels);
int32_t qxeq_eq_process_planar_f32(qxeq_eq *eq, float *const *channels, int32_t frames,
                                   int32_t channel_count);

int32_t qxeq_fit_gains(const double *freq_hz, const double *target_db, int32_t count,
                       int32_t sample_rate, double smoothness, double *gains_db,
                       double *level_db, double *rms_error_db);

int32_t qxtp_profile_field_count(void);
const char *qxtp_profile_field_name(uint32_t index);
int32_t qxtp_profile_create(const char *name);
int32_t qxtp_profile_destroy(int32_t id);
int32_t qxtp_profile_set(int32_t id, const char *field, const char *value);
const char *qxtp_profile_get(int32_t id, const char *field);
int32_t qxtp_profile_field_valid(int32_t id, const char *field);
const char *qxtp_profile_file_type(int32_t id);
int32_t qxtp_profile_validate(int32_t id);
const char *qxtp_profile_to_ffmpeg_args(int32_t id);
const char *qxtp_profile_to_json(int32_t id);
int32_t qxtp_profile_from_json(const char *json);
const char *qxtp_last_error(void);
"""

# The live-control calls, which libraries before them lack: declared apart so that loading
# such a library works and only their first use fails (see live()).
_LIVE_DECLARATIONS = """
typedef struct qxeq_settings { int32_t preset; double gain_db[8]; double preamp_db; } qxeq_settings;
int32_t qxeq_eq_set_fade_frames(qxeq_eq *eq, uint32_t frames);
int32_t qxeq_eq_post(qxeq_eq *eq, const qxeq_settings *s);
int32_t qxeq_eq_settings(const qxeq_eq *eq, qxeq_settings *out);
"""

# Status codes of qx_common.h used by the package itself.
QX_OK = 0
QX_ERR_NO_SUCH_PRESET = 1
QX_ERR_NO_SUCH_BAND = 2
QX_ERR_FIELD_INVALID = 4
QX_ERR_BAD_SAMPLE_RATE = 6
QX_ERR_INVALID_ARG = 7

BAND_COUNT = 8
FIT_MAX_POINTS = 65536  # QXEQ_FIT_MAX_POINTS
INT32_MAX = 2**31 - 1
UINT32_MAX = 2**32 - 1

ffi = cffi.FFI()
ffi.cdef(_DECLARATIONS)
ffi.cdef(_LIVE_DECLARATIONS)


def _where_to_look() -> str:
    return (
        f"set {ENV_VAR} to the path of {SONAME}, or install the library where the system's "
        f"loader finds {SONAME} (Debian: the package libplayback-profile0)"
    )


def _open() -> tuple[Any, str]:
    path = os.environ.get(ENV_VAR)
    if path:
        # A path given on purpose is never swapped for another library behind the caller's back.
        try:
            return ffi.dlopen(path), path
        except OSError as e:
            raise ImportError(
                f"playback_profile: cannot load the library at {ENV_VAR}={path!r} ({e}); "
                f"unset {ENV_VAR} to use the system's {SONAME}"
            ) from e
    try:
        return ffi.dlopen(SONAME), SONAME
    except OSError as e:
        raise ImportError(
            f"playback_profile: no C library found: {ENV_VAR} is not set and the system's "
            f"loader cannot find {SONAME}; {_where_to_look()}"
        ) from e


lib, path = _open()
"""The loaded library and the path or soname it was loaded by."""

try:
    lib.qx_version
    lib.qxeq_eq_process_planar_f32
except AttributeError as e:  # a library before 0.2.0, or another library altogether
    raise ImportError(
        f"playback_profile: {path} is not playback-profile 0.2.0 or later ({e}); "
        f"{_where_to_look()}"
    ) from e


def text(ptr: Any) -> str | None:
    """A NUL-terminated text of the library as str; None for a null pointer."""
    if ptr == ffi.NULL:
        return None
    return ffi.string(ptr).decode("utf-8", errors="surrogateescape")


_live_cache: dict[str, Any] = {}


def live(name: str) -> Any:
    """The live-control function NAME, or NotImplementedError when the library lacks it."""
    fn = _live_cache.get(name)
    if fn is None:
        try:
            fn = getattr(lib, name)
        except AttributeError as e:
            raise NotImplementedError(
                f"library has no live-control API: {path} lacks {name}; "
                "a newer libplayback-profile is needed for post() and fade_frames"
            ) from e
        _live_cache[name] = fn
    return fn


def has_live_control() -> bool:
    """True when the library has qxeq_eq_post, qxeq_eq_settings and qxeq_eq_set_fade_frames."""
    try:
        for name in ("qxeq_eq_post", "qxeq_eq_settings", "qxeq_eq_set_fade_frames"):
            live(name)
    except NotImplementedError:
        return False
    return True
