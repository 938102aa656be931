"""eq.process and eq.process_planar: the bits a C host gets, in every layout the package
takes, and a clear error for every layout it refuses."""

from __future__ import annotations

import numpy as np
import pytest

import playback_profile as pp
from playback_profile import equaliser
from conftest import c_reference, noise, same_bits, through_binding

# Streams of calls: block boundaries of odd sizes, changes between blocks, every format.
SCENARIOS = {
    "f32 stereo, rock, clamped gain mid-stream": (
        np.float32, 2,
        ["rate=48000", "preset=PS_rock", "process=1000", "process=1", "process=4096",
         "gain=2:30", "process=3"],
    ),
    "s16 mono, gains and a reset mid-stream": (
        np.int16, 1,
        ["preset=PS_bass_boost", "process=777", "gain=0:-24", "gain=7:12.5", "process=2000",
         "reset", "process=223"],
    ),
    "f32 eight channels, bands off at 8 kHz, then 96 kHz": (
        np.float32, 8,
        ["rate=8000", "preset=PS_treble_boost", "process=512", "rate=96000", "process=512"],
    ),
    "s16 six channels, bypass between presets": (
        np.int16, 6,
        ["rate=48000", "gain=3:-7.25", "process=300", "preset=PS_none", "process=100",
         "preset=PS_vocal_boost", "process=600"],
    ),
}


def _signal(dtype: type, channels: int, steps: list[str], seed: int) -> np.ndarray:
    frames = sum(int(s.split("=")[1]) for s in steps if s.startswith("process="))
    x = noise(frames, channels, dtype, seed)
    if dtype is np.float32:  # NaN and infinity come out as 0.0 and clear their channel
        flat = x.reshape(-1)
        flat[[5, 1234, 2000]] = [np.nan, np.inf, -np.inf]
    return x


def _new(eq: pp.Equaliser, block: np.ndarray) -> np.ndarray:
    before = block.copy()
    y = eq.process(block)
    np.testing.assert_array_equal(block, before)  # the input stays as it was
    assert y.dtype == block.dtype and y.shape == block.shape
    return y


def _in_place(eq: pp.Equaliser, block: np.ndarray) -> np.ndarray:
    x = block.copy()
    y = eq.process(x, out=x)
    assert y is x
    return x


def _into_out(eq: pp.Equaliser, block: np.ndarray) -> np.ndarray:
    out = np.full_like(block, 7)
    assert eq.process(block, out=out) is out
    return out


def _fortran_order(eq: pp.Equaliser, block: np.ndarray) -> np.ndarray:
    return eq.process(np.asfortranarray(block))


def _strided(eq: pp.Equaliser, block: np.ndarray) -> np.ndarray:
    wide = np.zeros((block.shape[0], 2) + block.shape[1:], dtype=block.dtype)
    wide[:, 1] = block
    return eq.process(wide[:, 1])  # every other sample of a larger array


def _float64(eq: pp.Equaliser, block: np.ndarray) -> np.ndarray:
    if block.dtype != np.float32:
        return eq.process(block)
    y = eq.process(block.astype(np.float64))
    assert y.dtype == np.float64
    return y.astype(np.float32)  # the float32 result, widened exactly


def _planar(eq: pp.Equaliser, block: np.ndarray) -> np.ndarray:
    if block.ndim == 1:
        return eq.process_planar(block)
    return eq.process_planar(np.ascontiguousarray(block.T)).T


def _planar_in_place(eq: pp.Equaliser, block: np.ndarray) -> np.ndarray:
    planes = np.ascontiguousarray(block.T)
    assert eq.process_planar(planes, out=planes) is planes
    return planes.T


VARIANTS = {
    "new array": _new,
    "in place": _in_place,
    "into out": _into_out,
    "Fortran order": _fortran_order,
    "strided": _strided,
    "float64": _float64,
    "planar": _planar,
    "planar in place": _planar_in_place,
}


@pytest.mark.parametrize("scenario", SCENARIOS)
def test_every_layout_gives_the_bits_of_the_c_calls(scenario):
    dtype, channels, steps = SCENARIOS[scenario]
    x = _signal(dtype, channels, steps, seed=len(scenario))
    expected = c_reference(x, steps)
    assert not np.array_equal(expected, x)  # the steps did equalise
    for name, variant in VARIANTS.items():
        got = through_binding(x, steps, variant)
        assert same_bits(got, expected), name


def test_mono_as_one_column_is_mono():
    x = noise(3000, 1, np.float32, seed=3)
    steps = ["preset=PS_rock", "process=3000"]
    got = through_binding(x, steps, lambda eq, b: eq.process(b.reshape(-1, 1)).reshape(-1))
    assert same_bits(got, c_reference(x, steps))


def test_longer_arrays_than_one_call_takes_continue_the_stream(monkeypatch):
    # The library counts frames in 32 bits; longer arrays go in several calls.
    monkeypatch.setattr(equaliser, "_CHUNK_FRAMES", 1000)
    x = noise(2500, 2, np.float32, seed=4)
    steps = ["preset=PS_loudness", "process=2500"]
    expected = c_reference(x, steps)
    for variant in (_new, _in_place, _planar):
        assert same_bits(through_binding(x, steps, variant), expected)


def test_lists_and_empty_arrays():
    eq = pp.Equaliser(rate=48000, preset="PS_rock")
    y = eq.process([[0.5, -0.5], [0.25, 0.0]])  # a list is float64 to numpy
    assert y.dtype == np.float64 and y.shape == (2, 2)
    empties = (np.zeros(0, np.float32), np.zeros((0, 2), np.int16), np.zeros((2, 0), np.float32))
    for empty in empties:
        process = eq.process_planar if empty.shape == (2, 0) else eq.process
        y = process(empty)
        assert y.shape == empty.shape and y.dtype == empty.dtype
        assert process(empty, out=empty) is empty


def _read_only(x: np.ndarray) -> np.ndarray:
    x.flags.writeable = False
    return x


F32 = np.zeros((64, 2), np.float32)

REFUSED = [
    # (call, x, out, exception, words the message must hold)
    ("process", np.zeros(64, np.int32), None, TypeError, "int32"),
    ("process", np.zeros(64, np.complex64), None, TypeError, "complex64"),
    ("process", np.zeros(64, ">f4"), None, TypeError, ">f4"),
    ("process", np.zeros((64, 9), np.float32), None, ValueError, "9 channels"),
    ("process", np.zeros((64, 0), np.float32), None, ValueError, "0 channels"),
    ("process", np.zeros((2, 1024), np.float32), None, ValueError, "1024 channels"),
    ("process", np.zeros((4, 4, 2), np.float32), None, ValueError, "(4, 4, 2)"),
    ("process", np.float32(0.5), None, ValueError, "shape ()"),
    ("process", F32, np.zeros((64, 2), np.int16), TypeError, "int16"),
    ("process", F32, np.zeros((64, 1), np.float32), ValueError, "(64, 1)"),
    ("process", F32, np.zeros((128, 2), np.float32)[::2], ValueError, "C-contiguous"),
    ("process", F32, _read_only(np.zeros((64, 2), np.float32)), ValueError, "read-only"),
    ("process", F32, [[0.0, 0.0]] * 64, TypeError, "numpy array"),
    ("in place", _read_only(np.zeros((64, 2), np.float32)), None, ValueError, "read-only"),
    ("in place", np.zeros((128, 2), np.float32)[::2], None, ValueError, "C-contiguous"),
    ("in place", np.zeros((64, 2), np.float32, order="F"), None, ValueError, "C-contiguous"),
    ("in place", np.zeros((64, 9), np.int16), None, ValueError, "9 channels"),
    ("in place", np.frombuffer(bytearray(513), np.float32, 128, 1).reshape(64, 2), None,
     ValueError, "not aligned"),
    ("process_planar", np.zeros((9, 64), np.float32), None, ValueError, "9 channels"),
    ("process_planar", np.zeros((64, 2), np.float32), None, ValueError, "64 channels"),
    ("process_planar", np.zeros((2, 64), np.uint8), None, TypeError, "uint8"),
    ("process_planar", np.zeros((2, 64), np.float32), np.zeros((64, 2), np.float32), ValueError,
     "(64, 2)"),
]


@pytest.mark.parametrize("call, x, out, exception, words", REFUSED)
def test_refused_layouts_name_the_problem_and_change_nothing(call, x, out, exception, words):
    eq = pp.Equaliser(rate=48000, preset="PS_rock")
    block = noise(100, 2, np.float32, seed=5)
    eq.process(block)
    out_before = None if not isinstance(out, np.ndarray) else out.copy()
    with pytest.raises(exception) as refused:
        if call == "in place":
            eq.process(x, out=x)
        else:
            getattr(eq, call)(x, out=out)
    assert words in str(refused.value)
    if out_before is not None:
        np.testing.assert_array_equal(out, out_before)
    # The filter state went on from the first block untouched.
    twin = pp.Equaliser(rate=48000, preset="PS_rock")
    twin.process(block)
    assert same_bits(eq.process(block), twin.process(block))
