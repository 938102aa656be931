"""The equaliser's settings from Python: presets, rate, gains, bypass, and the errors the
library reports for bad ones."""

from __future__ import annotations

import math

import numpy as np
import pytest

import playback_profile as pp

ROCK_GAINS = [4.0, 2.0, 0.0, 0.0, 0.0, 2.0, 3.0, 0.0]


def test_presets_in_index_order():
    names = pp.presets()
    assert len(names) == 16
    assert names[:3] == ["PS_none", "PS_custom", "PS_acoustic"]
    assert "PS_rock" in names and len(set(names)) == 16


def test_version_is_the_librarys():
    parts = pp.__version__.split(".")
    assert len(parts) == 3 and all(p.isdigit() for p in parts)


def test_a_new_equaliser_and_its_settings():
    eq = pp.Equaliser(rate=44100)
    assert (eq.rate, eq.preset, eq.bypassed) == (44100, "PS_none", True)
    np.testing.assert_array_equal(eq.gains, np.zeros(8))

    eq = pp.Equaliser(rate=48000, preset="PS_rock")
    assert (eq.rate, eq.preset, eq.bypassed) == (48000, "PS_rock", False)
    np.testing.assert_array_equal(eq.gains, ROCK_GAINS)
    assert repr(eq) == "Equaliser(rate=48000, preset='PS_rock')"

    eq = pp.Equaliser(rate=22050, gains=[1, 2, 3, 4, 5, 6, 7, 8])
    assert (eq.preset, eq.bypassed) == ("PS_custom", False)
    np.testing.assert_array_equal(eq.gains, [1, 2, 3, 4, 5, 6, 7, 8])

    eq.rate = 96000
    eq.preset = "PS_none"
    assert (eq.rate, eq.preset, eq.bypassed) == (96000, "PS_none", True)
    eq.set_gain(3, -6.5)
    assert (eq.preset, eq.bypassed, eq.gains[3]) == ("PS_custom", False, -6.5)


def test_out_of_range_gains_clamp_with_the_c_warning():
    eq = pp.Equaliser(rate=48000)
    eq.set_gain(2, 30.0)
    assert eq.gains[2] == 24.0
    assert pp.warnings() == ["gain clamp band2 30.000 -> [-24,24]"]
    eq.gains = [-30, 0, 0, 0, 0, 0, 0, 100]
    np.testing.assert_array_equal(eq.gains, [-24, 0, 0, 0, 0, 0, 0, 24])
    assert pp.warnings()[1:] == [
        "gain clamp band0 -30.000 -> [-24,24]",
        "gain clamp band7 100.000 -> [-24,24]",
    ]
    pp.clear_warnings()
    assert pp.warnings() == []


FAILURES = [
    # (what the host does, status code, its name)
    (lambda eq: setattr(eq, "rate", 0), 6, "ERR_BAD_SAMPLE_RATE"),
    (lambda eq: setattr(eq, "rate", 384001), 6, "ERR_BAD_SAMPLE_RATE"),
    (lambda eq: setattr(eq, "rate", 2**40), 6, "ERR_BAD_SAMPLE_RATE"),
    (lambda eq: setattr(eq, "preset", "PS_Rock"), 1, "ERR_NO_SUCH_PRESET"),
    (lambda eq: setattr(eq, "preset", "PS_rock\0"), 1, "ERR_NO_SUCH_PRESET"),
    (lambda eq: eq.set_gain(8, 1.0), 2, "ERR_NO_SUCH_BAND"),
    (lambda eq: eq.set_gain(-1, 1.0), 2, "ERR_NO_SUCH_BAND"),
    (lambda eq: eq.set_gain(2**32, 1.0), 2, "ERR_NO_SUCH_BAND"),
    (lambda eq: eq.set_gain(0, math.nan), 7, "ERR_INVALID_ARG"),
    (lambda eq: eq.set_gain(0, -math.inf), 7, "ERR_INVALID_ARG"),
    (lambda eq: setattr(eq, "gains", [1, 1, 1, 1, 1, 1, 1, math.nan]), 7, "ERR_INVALID_ARG"),
]


@pytest.mark.parametrize("change, status, name", FAILURES)
def test_failures_raise_error_with_status_and_name_and_change_nothing(change, status, name):
    eq = pp.Equaliser(rate=48000, preset="PS_rock")
    with pytest.raises(pp.Error) as failed:
        change(eq)
    assert isinstance(failed.value, ValueError)
    assert (failed.value.status, failed.value.name) == (status, name)
    assert name in str(failed.value)
    assert (eq.rate, eq.preset) == (48000, "PS_rock")
    np.testing.assert_array_equal(eq.gains, ROCK_GAINS)


@pytest.mark.parametrize(
    "make, exception, words",
    [
        (lambda: pp.Equaliser(rate=48000.0), TypeError, "float"),
        (lambda: pp.Equaliser(rate=0), pp.Error, "ERR_BAD_SAMPLE_RATE"),
        (lambda: pp.Equaliser(rate=48000, preset="PS_rock", gains=[0] * 8), ValueError,
         "PS_custom"),
        (lambda: pp.Equaliser(rate=48000, gains=[0] * 7), ValueError, "7 gains"),
        (lambda: pp.Equaliser(rate=48000, gains=3), TypeError, "sequence"),
        (lambda: pp.Equaliser(rate=48000, preset=12), TypeError, "str"),
    ],
)
def test_bad_constructor_arguments(make, exception, words):
    with pytest.raises(exception, match=words):
        make()
