"""Coefficients, response and peak: the numbers come out in the order and shape documented, so
they can be handed to scipy.signal and plotted."""

from __future__ import annotations

import numpy as np
import pytest

import playback_profile as pp
from conftest import noise

GAINS = [6.0, -3.0, 2.5, 0.0, -8.0, 4.0, 12.0, -5.0]


def response_from_coefficients(rows: np.ndarray, freqs: np.ndarray, rate: int) -> np.ndarray:
    """The cascade's magnitude in dB, each row read as b0 b1 b2 a0 a1 a2."""
    z1 = np.exp(-2j * np.pi * freqs / rate)
    h = np.ones_like(z1)
    for b0, b1, b2, a0, a1, a2 in rows:
        h *= (b0 + b1 * z1 + b2 * z1 * z1) / (a0 + a1 * z1 + a2 * z1 * z1)
    return 20 * np.log10(np.abs(h))


@pytest.mark.parametrize("rate", [48000, 8000])
def test_coefficient_rows_are_the_bands_in_order(rate):
    eq = pp.Equaliser(rate=rate, gains=GAINS)
    rows = eq.coefficients()
    assert rows.shape == (8, 6) and rows.dtype == np.float64
    freqs = np.array([50.0, 400.0, 620.0, 1500.0, 3000.0, 3900.0])
    np.testing.assert_allclose(
        response_from_coefficients(rows, freqs, rate), eq.response_db(freqs), atol=1e-9
    )
    if rate == 8000:  # 6200 and 9600 Hz lie above half the rate: switched off
        np.testing.assert_array_equal(rows[6:], [[1, 0, 0, 1, 0, 0]] * 2)


def test_response_keeps_the_shape_it_was_given():
    eq = pp.Equaliser(rate=48000, preset="PS_rock")
    one = eq.response_db(1000)
    assert isinstance(one, float)
    assert eq.response_db([1000.0]).tolist() == [one]
    grid = eq.response_db(np.array([[100.0, 1000.0], [-5.0, np.nan]]))
    assert grid.shape == (2, 2) and grid[0, 1] == one
    assert grid[1].tolist() == [0.0, 0.0]  # negative and NaN frequencies read 0 dB
    assert eq.response_db(np.array(1000.0)).shape == ()  # an array in, an array out
    eq.preset = "PS_none"
    assert eq.response_db([100.0, 1000.0]).tolist() == [0.0, 0.0]


def test_peak_is_where_the_response_is_largest():
    eq = pp.Equaliser(rate=48000, gains=GAINS)
    db, hz = eq.peak_db()
    assert db == eq.response_db(hz)
    assert db >= eq.response_db(np.linspace(1.0, 24000.0, 2000)).max()
    assert 5000 < hz < 8000  # the +12 dB band at 6200 Hz
    assert pp.Equaliser(rate=48000).peak_db() == (0.0, 0.0)  # bypassed


def test_sections_for_scipy_give_what_process_gives():
    signal = pytest.importorskip("scipy.signal", reason="scipy is not installed")
    eq = pp.Equaliser(rate=48000, gains=GAINS)
    rows = eq.coefficients()
    sos = rows / rows[:, 3:4]  # normalised by a0
    x = noise(4800, 2, np.float32, seed=9) * np.float32(0.25)
    expected = signal.sosfilt(sos, x.astype(np.float64), axis=0)
    np.testing.assert_allclose(eq.process(x), expected, atol=2e-5)
