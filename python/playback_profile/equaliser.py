"""The equaliser: one qxeq_eq instance per Equaliser object, fed with numpy arrays.

The library equalises in place and never lets calls on one instance overlap, so every call on
an instance holds that instance's lock; the GIL is released inside the library's calls, so
equalisers on different threads run at the same time. post() alone takes a lock of its own:
the library takes posts from one control thread while another thread processes.
"""

from __future__ import annotations

import math
import operator
import threading
from typing import Any, Optional, Sequence, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

from ._errors import Error, fail
from ._lib import (
    BAND_COUNT,
    has_live_control,
    INT32_MAX,
    QX_ERR_BAD_SAMPLE_RATE,
    QX_ERR_INVALID_ARG,
    QX_ERR_NO_SUCH_BAND,
    QX_ERR_NO_SUCH_PRESET,
    UINT32_MAX,
    ffi,
    lib,
    live,
    text,
)

_F32 = np.dtype(np.float32)
_S16 = np.dtype(np.int16)
_F64 = np.dtype(np.float64)
# The library's buffer type and process call for each dtype it equalises in place.
_FAST = {
    _F32: (ffi.typeof("float[]"), lib.qxeq_eq_process_f32),
    _S16: (ffi.typeof("int16_t[]"), lib.qxeq_eq_process_s16),
}
_MAX_CHANNELS = 8

_from_buffer = ffi.from_buffer

# Frames per library call: the library counts frames in 32 bits, so a longer array takes
# several calls, which continue one stream exactly as a single call would.
_CHUNK_FRAMES = INT32_MAX


def presets() -> list[str]:
    """The sixteen preset names in index order: ["PS_none", "PS_custom", "PS_acoustic", ...]."""
    return [text(lib.qxeq_preset_name(i)) or "" for i in range(lib.qxeq_preset_count())]


_PRESETS = tuple(presets())
_HAS_LIVE_CONTROL = has_live_control()


def _accepted() -> str:
    return "float32 or int16 (float64 is converted to float32)"


def _check_dtype(x: np.ndarray, call: str) -> np.dtype:
    dtype = x.dtype
    if dtype == _F32 or dtype == _S16 or dtype == _F64:
        return dtype
    raise TypeError(f"{call}: samples of dtype {dtype} are not accepted: use {_accepted()}")


def _channels_in_range(channels: int, call: str, shape: Tuple[int, ...]) -> None:
    if not 1 <= channels <= _MAX_CHANNELS:
        raise ValueError(
            f"{call}: {channels} channels in an array of shape {shape}; the equaliser takes 1 "
            f"to {_MAX_CHANNELS}"
        )


def _interleaved_layout(shape: Tuple[int, ...], call: str) -> Tuple[int, int]:
    if len(shape) == 1:
        return shape[0], 1
    if len(shape) == 2:
        _channels_in_range(shape[1], call, shape)
        return shape[0], shape[1]
    raise ValueError(
        f"{call}: an array of shape {shape}; expected (frames,) or (frames, channels)"
    )


def _planar_layout(shape: Tuple[int, ...], call: str) -> Tuple[int, int]:
    if len(shape) == 1:
        return shape[0], 1
    if len(shape) == 2:
        _channels_in_range(shape[0], call, shape)
        return shape[1], shape[0]
    raise ValueError(
        f"{call}: an array of shape {shape}; expected (channels, frames) or (frames,)"
    )


def _check_out(out: Any, x: np.ndarray, call: str) -> np.ndarray:
    if not isinstance(out, np.ndarray):
        raise TypeError(f"{call}: out must be a numpy array, not {type(out).__name__}")
    if out.dtype != x.dtype:
        raise TypeError(f"{call}: out has dtype {out.dtype}, the samples {x.dtype}")
    if out.shape != x.shape:
        raise ValueError(f"{call}: out has shape {out.shape}, the samples {x.shape}")
    if not out.flags.c_contiguous:
        raise ValueError(f"{call}: out must be C-contiguous to be written in place")
    if not out.flags.writeable:
        raise ValueError(f"{call}: out is read-only")
    if not out.flags.aligned:  # the library reads whole floats and 16-bit words
        raise ValueError(f"{call}: out is not aligned to its dtype")
    return out


def _finite_gains(gains: Any, call: str) -> list[float]:
    try:
        values = [float(g) for g in gains]
    except TypeError:
        raise TypeError(f"{call}: gains must be a sequence of {BAND_COUNT} numbers") from None
    if len(values) != BAND_COUNT:
        raise ValueError(f"{call}: {len(values)} gains given; the equaliser has {BAND_COUNT} bands")
    for band, g in enumerate(values):
        if not math.isfinite(g):
            raise fail(QX_ERR_INVALID_ARG, call, f"gain {g} of band {band} is not finite")
    return values


class Equaliser:
    """An eight-band equaliser of its own: settings, filter state and last error (qxeq_eq).

    Args:
        rate: sample rate in Hz, 1..384000.
        preset: a preset name from presets(), such as "PS_rock"; None selects "PS_none"
            (bypassed), or "PS_custom" when gains are given.
        gains: eight band gains in dB (400 Hz first) for "PS_custom"; each outside -24..+24 is
            clamped with a warning in the warning log.

    Raises:
        Error: ERR_BAD_SAMPLE_RATE, ERR_NO_SUCH_PRESET or ERR_INVALID_ARG (a gain that is not
            finite).
        ValueError: gains together with a preset other than "PS_custom".

    Calls on one equaliser are serialised by a lock of its own; different equalisers run on
    different threads at the same time, the GIL released while the library works.
    """

    def __init__(
        self,
        rate: int,
        preset: Optional[str] = None,
        gains: Optional[Sequence[float]] = None,
    ) -> None:
        if gains is not None and preset not in (None, "PS_custom"):
            raise ValueError(f"Equaliser: gains are given for 'PS_custom', not {preset!r}")
        eq = lib.qxeq_eq_new()
        if eq == ffi.NULL:
            raise MemoryError("Equaliser: qxeq_eq_new found no memory")
        self._eq = ffi.gc(eq, lib.qxeq_eq_free)
        self._lock = threading.Lock()
        self._control_lock = threading.Lock()
        # What the next post builds on: the settings of the last post or direct change, kept
        # here so that a post never reads the instance while another thread processes.
        self._base: Any = None
        self._fade_frames = 0
        self.rate = rate
        if gains is not None:
            self.gains = gains
        elif preset is not None:
            self.preset = preset

    def __repr__(self) -> str:
        return f"Equaliser(rate={self.rate}, preset={self.preset!r})"

    def _settled(self) -> None:
        # Called with the lock held, after a direct change succeeded.
        if _HAS_LIVE_CONTROL:
            settings = ffi.new("qxeq_settings *")
            if live("qxeq_eq_settings")(self._eq, settings) == 0:
                self._base = settings

    def _fail(self, status: int, call: str) -> Error:
        # Called with the lock held: the last error is the one of the call that failed.
        return fail(status, call, text(lib.qxeq_eq_last_error(self._eq)))

    # MARK: settings

    @property
    def rate(self) -> int:
        """The sample rate in Hz, 1..384000; setting a new one clears the filter state.

        Bands at or above half the rate are switched off and pass audio unchanged.
        """
        with self._lock:
            return int(lib.qxeq_eq_sample_rate(self._eq))

    @rate.setter
    def rate(self, hz: int) -> None:
        hz = operator.index(hz)
        if not -INT32_MAX - 1 <= hz <= INT32_MAX:
            raise fail(QX_ERR_BAD_SAMPLE_RATE, f"rate = {hz}")
        with self._lock:
            status = lib.qxeq_eq_set_sample_rate(self._eq, hz)
            if status:
                raise self._fail(status, f"rate = {hz}")
            self._settled()

    @property
    def preset(self) -> str:
        """The name of the preset in force; "PS_custom" after any gain change.

        Setting one loads its gains ("PS_none" bypasses, "PS_custom" keeps the gains) and
        clears the filter state; an unknown name raises Error (ERR_NO_SUCH_PRESET).
        """
        with self._lock:
            return _PRESETS[lib.qxeq_eq_preset(self._eq)]

    @preset.setter
    def preset(self, name: str) -> None:
        if not isinstance(name, str):
            raise TypeError(f"preset: a preset name is a str, not {type(name).__name__}")
        call = f"preset = {name!r}"
        if "\0" in name:  # the library would read the name only up to the NUL
            raise fail(QX_ERR_NO_SUCH_PRESET, call)
        with self._lock:
            status = lib.qxeq_eq_set_preset(self._eq, name.encode("utf-8", "surrogateescape"))
            if status:
                raise self._fail(status, call)
            self._settled()

    @property
    def gains(self) -> npt.NDArray[np.float64]:
        """The eight band gains in dB, 400 Hz first, as a new array.

        Setting them selects "PS_custom" and switches bypass off, keeping the filter state;
        each gain outside -24..+24 dB is clamped with a warning. All eight are checked before
        any is set: a gain that is not finite raises Error (ERR_INVALID_ARG) and changes
        nothing.
        """
        with self._lock:
            return np.array([lib.qxeq_eq_get_gain(self._eq, b) for b in range(BAND_COUNT)])

    @gains.setter
    def gains(self, gains: Sequence[float]) -> None:
        values = _finite_gains(gains, "gains")
        with self._lock:
            for band, g in enumerate(values):
                status = lib.qxeq_eq_set_gain(self._eq, band, g)
                if status:
                    raise self._fail(status, "gains")
            self._settled()

    @property
    def bypassed(self) -> bool:
        """True while "PS_none" is selected: processing leaves the samples untouched."""
        with self._lock:
            return bool(lib.qxeq_eq_is_bypassed(self._eq))

    def set_gain(self, band: int, db: float) -> None:
        """Set one band's gain in dB; selects "PS_custom", switches bypass off, keeps the state.

        A gain outside -24..+24 dB is clamped and the warning
        "gain clamp band<b> <gain> -> [-24,24]" goes to the warning log, as in the C call.

        Raises:
            Error: ERR_NO_SUCH_BAND for a band outside 0..7, ERR_INVALID_ARG for NaN or
                infinity; nothing changes.
        """
        band = operator.index(band)
        db = float(db)
        call = f"set_gain({band}, {db})"
        if not 0 <= band <= UINT32_MAX:
            raise fail(QX_ERR_NO_SUCH_BAND, call)
        with self._lock:
            status = lib.qxeq_eq_set_gain(self._eq, band, db)
            if status:
                raise self._fail(status, call)
            self._settled()

    def reset(self) -> None:
        """Clear the filter state of every band and channel; the settings stay."""
        with self._lock:
            lib.qxeq_eq_reset_state(self._eq)

    # MARK: processing

    def process(self, x: npt.ArrayLike, out: Optional[np.ndarray] = None) -> np.ndarray:
        """Equalise interleaved audio as soundfile reads it.

        Args:
            x: float32 samples (nominally -1..+1) or int16 samples, shape (frames,) for mono
                or (frames, channels) with 1..8 channels. float64 is accepted and converted:
                the result is the float32 result widened to float64. Any layout is read
                (strided, Fortran order).
            out: None for a new array, or a C-contiguous, aligned, writable array of x's
                dtype and shape to write the result to; out=x equalises in place without a
                copy.

        Returns:
            The equalised samples: a new array of x's dtype and shape, or out.

        The filter state carries over from call to call: blocks of one stream continue it.
        Channel c always uses filter state c. A NaN or infinite float sample comes out as 0.0
        and clears its channel's state. The GIL is released while the library works.

        Raises:
            TypeError: another dtype, or an out of another dtype.
            ValueError: another shape, channels outside 1..8, or an out of another shape,
                not C-contiguous or read-only.
        """
        if out is x and type(x) is np.ndarray:
            # Blocks equalised in place, as a player feeds them, take the shortest way: the
            # buffer export checks C-contiguity and writability itself. Anything unusual goes
            # the full way below, which says what is wrong.
            fast = _FAST.get(x.dtype)
            if fast is not None:
                shape = x.shape
                dims = len(shape)
                channels = shape[1] if dims == 2 else 1
                if (dims == 1 or dims == 2 and 0 < channels <= _MAX_CHANNELS) and x.flags.aligned:
                    try:
                        ptr = _from_buffer(fast[0], x, require_writable=True)
                    except (ValueError, TypeError, BufferError):
                        pass
                    else:
                        frames = shape[0]
                        if 0 < frames <= _CHUNK_FRAMES:
                            with self._lock:
                                status = fast[1](self._eq, ptr, frames, channels)
                                if status:
                                    raise self._fail(status, "process")
                        else:
                            self._call(fast[1], ptr, frames, channels, "process")
                        return x
        if type(x) is not np.ndarray:
            x = np.asarray(x)
        dtype = _check_dtype(x, "process")
        frames, channels = _interleaved_layout(x.shape, "process")
        if out is None:
            if dtype == _F64:
                buf = x.astype(_F32, order="C")
                self._run(buf, frames, channels, "process")
                return buf.astype(_F64)
            buf = x.copy(order="C")
            self._run(buf, frames, channels, "process")
            return buf
        _check_out(out, x, "process")
        if dtype == _F64:
            buf = x.astype(_F32, order="C")
            self._run(buf, frames, channels, "process")
            out[...] = buf
        else:
            if out is not x:
                np.copyto(out, x)
            self._run(out, frames, channels, "process")
        return out

    def _run(self, buf: np.ndarray, frames: int, channels: int, call: str) -> None:
        # buf: C-contiguous float32 or int16, frames x channels interleaved, written in place.
        ctype, fn = _FAST[buf.dtype]
        self._call(fn, ffi.from_buffer(ctype, buf, require_writable=True), frames, channels, call)

    def _call(self, fn: Any, ptr: Any, frames: int, channels: int, call: str) -> None:
        if frames == 0:
            return
        with self._lock:
            if frames <= _CHUNK_FRAMES:
                status = fn(self._eq, ptr, frames, channels)
            else:
                for start in range(0, frames, _CHUNK_FRAMES):
                    n = min(_CHUNK_FRAMES, frames - start)
                    status = fn(self._eq, ptr + start * channels, n, channels)
                    if status:
                        break
            if status:
                raise self._fail(status, call)

    def process_planar(self, x: npt.ArrayLike, out: Optional[np.ndarray] = None) -> np.ndarray:
        """Equalise planar audio, one row per channel, as librosa and torch hold it.

        Args:
            x: shape (channels, frames) with 1..8 channels, or (frames,) for mono; float32,
                int16, or float64 (converted as in process()).
            out: as in process(): None, or a C-contiguous writable array of x's dtype and
                shape; out=x equalises in place.

        Returns:
            The equalised samples, bit for bit what process() gives for the same samples
            interleaved (x.T), on the same filter state.

        Raises:
            TypeError, ValueError: as process(), for a shape (channels, frames).
        """
        if type(x) is not np.ndarray:
            x = np.asarray(x)
        dtype = _check_dtype(x, "process_planar")
        frames, channels = _planar_layout(x.shape, "process_planar")
        if out is not None:
            _check_out(out, x, "process_planar")
        if dtype == _F64:
            buf = x.astype(_F32, order="C")
        elif out is None:
            buf = np.array(x, dtype=dtype, order="C", copy=True)
        else:
            if out is not x:
                np.copyto(out, x)
            buf = out
        planes = buf.reshape(channels, frames)
        if dtype == _S16:
            # The library's planar call takes float; 16-bit rows go through the interleaved one.
            interleaved = np.ascontiguousarray(planes.T)
            self._run(interleaved, frames, channels, "process_planar")
            planes[...] = interleaved.T
        else:
            self._run_planar(planes, frames, channels)
        if dtype == _F64:
            if out is None:
                return buf.astype(_F64)
            out[...] = buf
            return out
        return buf

    def _run_planar(self, planes: np.ndarray, frames: int, channels: int) -> None:
        if frames == 0:
            return
        base = ffi.from_buffer(_FAST[_F32][0], planes, require_writable=True)
        rows = ffi.new("float *[]", channels)
        chunk = _CHUNK_FRAMES
        with self._lock:
            for start in range(0, frames, chunk):
                for c in range(channels):
                    rows[c] = base + c * frames + start
                n = min(chunk, frames - start)
                status = lib.qxeq_eq_process_planar_f32(self._eq, rows, n, channels)
                if status:
                    raise self._fail(status, "process_planar")

    # MARK: response

    @overload
    def response_db(self, freqs: float) -> float: ...

    @overload
    def response_db(self, freqs: Union[np.ndarray, Sequence[float]]) -> npt.NDArray[np.float64]: ...

    def response_db(self, freqs: Any) -> Any:
        """The combined response of the eight bands in dB, as processing applies it.

        Args:
            freqs: frequencies in Hz: an array (any shape) or a sequence, or a single number.

        Returns:
            An array of freqs' shape (a float for a single number): 0.0 while bypassed and for
            a negative, NaN or infinite frequency, -200.0 where the magnitude vanishes.
        """
        f = np.asarray(freqs, dtype=_F64)
        fn = lib.qxeq_eq_response_db
        with self._lock:
            values = [fn(self._eq, hz) for hz in f.ravel().tolist()]
        result = np.array(values, dtype=_F64).reshape(f.shape)
        if f.ndim == 0 and not isinstance(freqs, np.ndarray):
            return float(result)
        return result

    def coefficients(self) -> npt.NDArray[np.float64]:
        """The raw biquad coefficients of the eight bands for the current gains and rate.

        Returns:
            An array of shape (8, 6), one row per band (400 Hz first): b0 b1 b2 a0 a1 a2, not
            normalised (divide by a0 for scipy.signal's second-order sections). A band
            switched off at this rate reads 1 0 0 1 0 0. Computed whether or not bypassed.
        """
        c = ffi.new("double[6]")
        rows = np.empty((BAND_COUNT, 6), dtype=_F64)
        with self._lock:
            for band in range(BAND_COUNT):
                status = lib.qxeq_eq_coeffs(self._eq, band, c, c + 1, c + 2, c + 3, c + 4, c + 5)
                if status:
                    raise self._fail(status, "coefficients")
                rows[band] = list(c)
        return rows

    def peak_db(self) -> Tuple[float, float]:
        """The peak of the combined response from 0 Hz to half the rate, within 0.01 dB.

        Returns:
            (db, hz): the peak and where it lies; (0.0, 0.0) while bypassed or when nothing
            rises above 0 dB. -db, when negative, is the preamp that keeps a full-scale signal
            from clipping.
        """
        at = ffi.new("double *")
        with self._lock:
            db = lib.qxeq_eq_peak_db(self._eq, at)
        return float(db), float(at[0])

    # MARK: live control

    def post(
        self,
        preset: Optional[str] = None,
        gains: Optional[Sequence[float]] = None,
        preamp_db: Optional[float] = None,
    ) -> None:
        """Post new settings from a control thread while another thread processes.

        Wait-free in the library: the next process call applies them, faded over
        fade_frames frames. Posts made between two process calls coalesce; the last wins.
        What is not given stays as last posted or last set directly, whichever came later:
        gains alone select "PS_custom". Call it from one thread at a time (a lock of its own keeps
        concurrent posts in order); it never waits for processing.

        Args:
            preset: a preset name; under any preset but "PS_custom" the gains are ignored.
            gains: eight gains in dB for "PS_custom"; outside -24..+24 clamped with a warning.
            preamp_db: gain applied to the input before the bands, -24..+24 dB.

        Raises:
            Error: ERR_NO_SUCH_PRESET, or ERR_INVALID_ARG for a value the library refuses
                (nothing changes).
            ValueError: gains with a preset other than "PS_custom".
            NotImplementedError: the library has no live-control API.
        """
        post = live("qxeq_eq_post")
        if gains is not None:
            if preset not in (None, "PS_custom"):
                raise ValueError(f"post: gains are given for 'PS_custom', not {preset!r}")
            gain_values = _finite_gains(gains, "post")
            preset = "PS_custom"
        index = None
        if preset is not None:
            if not isinstance(preset, str):
                raise TypeError(f"post: a preset name is a str, not {type(preset).__name__}")
            if preset not in _PRESETS:
                raise fail(QX_ERR_NO_SUCH_PRESET, f"post(preset={preset!r})")
            index = _PRESETS.index(preset)
        settings = ffi.new("qxeq_settings *")
        with self._control_lock:
            settings[0] = self._base[0]
            if index is not None:
                settings.preset = index
            if gains is not None:
                settings.gain_db = gain_values
            if preamp_db is not None:
                settings.preamp_db = float(preamp_db)
            status = post(self._eq, settings)
            if status:
                # The instance's last error belongs to whichever call ran last; name the code.
                raise fail(status, "post")
            self._base = settings

    @property
    def fade_frames(self) -> int:
        """Frames over which a posted change cross-fades; 0 (the default) applies it at once.

        Raises (on setting):
            ValueError: a count outside 0..4294967295.
            NotImplementedError: the library has no live-control API.
        """
        return self._fade_frames

    @fade_frames.setter
    def fade_frames(self, frames: int) -> None:
        frames = operator.index(frames)
        if not 0 <= frames <= UINT32_MAX:
            raise ValueError(f"fade_frames = {frames}: a count of frames is 0..{UINT32_MAX}")
        set_fade = live("qxeq_eq_set_fade_frames")
        with self._lock:
            status = set_fade(self._eq, frames)
            if status:
                raise self._fail(status, f"fade_frames = {frames}")
        self._fade_frames = frames
