"""pp.fit_gains: the library's fit on numpy arrays, and errors that name the point at fault."""

from __future__ import annotations

import math

import numpy as np
import pytest

import playback_profile as pp

FREQS = np.geomspace(20.0, 20000.0, 200)


def test_a_reachable_target_gives_back_its_gains():
    gains = [3.0, -2.0, 1.5, 0.0, 4.0, -1.0, 2.0, -3.5]
    target = pp.Equaliser(rate=48000, gains=gains).response_db(FREQS) + 1.25
    fit = pp.fit_gains(FREQS, target, rate=48000, smoothness=0.0)
    assert isinstance(fit, pp.FitResult)
    assert fit.gains.shape == (8,) and fit.gains.dtype == np.float64
    np.testing.assert_allclose(fit.gains, gains, atol=0.01)
    assert abs(fit.level_db - 1.25) < 0.01 and fit.rms_db < 0.01
    # The same arguments as lists, and the defaults (48 kHz, smoothness 0.01), which pull the
    # gains towards 0 dB at the price of a larger error.
    smooth = pp.fit_gains(FREQS.tolist(), target.tolist())
    assert smooth.rms_db > fit.rms_db
    assert np.sum(np.square(smooth.gains)) < np.sum(np.square(fit.gains))
    again = pp.fit_gains(FREQS, target)  # deterministic: the same bits
    assert np.array_equal(again.gains, smooth.gains)
    assert (again.level_db, again.rms_db) == (smooth.level_db, smooth.rms_db)


def test_a_band_above_half_the_rate_comes_back_0_db():
    freqs = np.geomspace(50.0, 7900.0, 100)
    fit = pp.fit_gains(freqs, np.where(freqs > 3000, 6.0, 0.0), rate=16000)
    assert fit.gains[7] == 0.0  # 9600 Hz is off at 16 kHz


@pytest.mark.parametrize(
    "freqs, target, kwargs, exception, words",
    [
        ([100.0, 200.0], [1.0], {}, ValueError, "2 frequencies but 1 target"),
        ([[100.0, 200.0]], [[1.0, 2.0]], {}, ValueError, "one-dimensional"),
        ([], [], {}, pp.Error, "ERR_INVALID_ARG: 0 points"),
        (np.full(65537, 100.0), np.zeros(65537), {}, pp.Error, "65537 points"),
        ([100.0, 0.0], [0.0, 0.0], {}, pp.Error, "point 1"),
        ([100.0, 24000.0], [0.0, 0.0], {}, pp.Error, "24000.0 Hz (point 1)"),
        ([100.0, 200.0, 300.0], [0.0, 0.0, math.nan], {}, pp.Error, "target nan dB (point 2)"),
        ([100.0], [0.0], {"smoothness": -1.0}, pp.Error, "smoothness -1.0"),
        ([100.0], [0.0], {"rate": 0}, pp.Error, "ERR_BAD_SAMPLE_RATE: rate 0 Hz"),
        ([100.0], [0.0], {"rate": 2**40}, pp.Error, "ERR_BAD_SAMPLE_RATE"),
        ([100.0], [0.0], {"rate": 48000.5}, TypeError, "float"),
    ],
)
def test_bad_arguments_name_the_problem(freqs, target, kwargs, exception, words):
    with pytest.raises(exception) as refused:
        pp.fit_gains(freqs, target, **kwargs)
    assert words in str(refused.value)
    if exception is pp.Error:
        assert refused.value.name in ("ERR_INVALID_ARG", "ERR_BAD_SAMPLE_RATE")
