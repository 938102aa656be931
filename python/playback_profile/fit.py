"""Fitting the eight band gains to a target curve (qxeq_fit_gains)."""

from __future__ import annotations

import math
import operator
from typing import NamedTuple

import numpy as np
import numpy.typing as npt

from ._errors import fail
from ._lib import (
    BAND_COUNT,
    FIT_MAX_POINTS,
    INT32_MAX,
    QX_ERR_BAD_SAMPLE_RATE,
    QX_ERR_INVALID_ARG,
    ffi,
    lib,
)


class FitResult(NamedTuple):
    """What fit_gains found.

    Attributes:
        gains: the eight band gains in dB (400 Hz first), each within -24..+24.
        level_db: the level in dB that the bands cannot make, added to their response.
        rms_db: RMS of the remaining shape error over the points, in dB.
    """

    gains: npt.NDArray[np.float64]
    level_db: float
    rms_db: float


def _why(status: int, f: np.ndarray, t: np.ndarray, rate: int, smoothness: float) -> str:
    # The library gives a status only (its fit keeps no last error): name the culprit here.
    if status == QX_ERR_BAD_SAMPLE_RATE:
        return f"rate {rate} Hz is outside 1..384000"
    if not (math.isfinite(smoothness) and smoothness >= 0):
        return f"smoothness {smoothness} must be finite and >= 0"
    outside = np.flatnonzero(~((f > 0) & (f < rate / 2)))
    if outside.size:
        i = int(outside[0])
        return (
            f"frequency {f[i]} Hz (point {i}) is not strictly between 0 and "
            f"half the rate, {rate / 2} Hz"
        )
    bad = np.flatnonzero(~np.isfinite(t))
    if bad.size:
        i = int(bad[0])
        return f"target {t[i]} dB (point {i}) is not finite"
    return ""


def fit_gains(
    freqs_hz: npt.ArrayLike,
    target_db: npt.ArrayLike,
    rate: int = 48000,
    smoothness: float = 0.01,
) -> FitResult:
    """Find the gains whose response comes closest to a target curve, such as a published
    headphone correction.

    The gains g and a free level c minimise the mean of (R_g(f_i) + c - T_i)^2 over the points
    plus smoothness times the mean of g_k^2, where R_g is the equaliser's response at rate;
    the result is the global minimum within 1%. Every point weighs the same, so where the
    points lie densest counts most. Deterministic; the GIL is released while it runs.

    Args:
        freqs_hz: 1..65536 frequencies in Hz, each strictly between 0 and rate / 2, any order.
        target_db: the target in dB at each frequency, finite, as many as freqs_hz.
        rate: the sample rate the gains are for, 1..384000 Hz.
        smoothness: weight >= 0 of the penalty that keeps neighbouring bands from fighting
            (0.01 is a good default; 0 gives the pure least squares).

    Returns:
        FitResult(gains, level_db, rms_db).

    Raises:
        ValueError: freqs_hz and target_db not one-dimensional or of different lengths.
        Error: ERR_INVALID_ARG naming the point, count or smoothness at fault, or
            ERR_BAD_SAMPLE_RATE.
    """
    f = np.ascontiguousarray(freqs_hz, dtype=np.float64)
    t = np.ascontiguousarray(target_db, dtype=np.float64)
    if f.ndim != 1 or t.ndim != 1:
        raise ValueError(
            f"fit_gains: freqs_hz and target_db must be one-dimensional, not of shapes "
            f"{f.shape} and {t.shape}"
        )
    if f.size != t.size:
        raise ValueError(
            f"fit_gains: {f.size} frequencies but {t.size} target values; give one per frequency"
        )
    rate = operator.index(rate)
    smoothness = float(smoothness)
    if not 1 <= f.size <= FIT_MAX_POINTS:
        raise fail(
            QX_ERR_INVALID_ARG, "fit_gains", f"{f.size} points; 1..{FIT_MAX_POINTS} are taken"
        )
    if not 0 <= rate <= INT32_MAX:
        raise fail(QX_ERR_BAD_SAMPLE_RATE, "fit_gains", _why(QX_ERR_BAD_SAMPLE_RATE, f, t, rate, 0))
    gains = np.empty(BAND_COUNT, dtype=np.float64)
    level = ffi.new("double *")
    rms = ffi.new("double *")
    status = lib.qxeq_fit_gains(
        ffi.from_buffer("double[]", f),
        ffi.from_buffer("double[]", t),
        f.size,
        rate,
        smoothness,
        ffi.from_buffer("double[]", gains, require_writable=True),
        level,
        rms,
    )
    if status:
        raise fail(status, "fit_gains", _why(status, f, t, rate, smoothness))
    return FitResult(gains, float(level[0]), float(rms[0]))
