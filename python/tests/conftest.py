"""Shared fixtures: the warning log emptied around each test, and the C reference program.

CTest runs these tests with PLAYBACK_PROFILE_LIB set to the build's library and
PLAYBACK_PROFILE_EQ_REFERENCE to eq_reference, a C program of this folder that runs the same
equaliser calls on raw samples, so the package's output can be compared with a C host's.
"""

from __future__ import annotations

import os
import subprocess
from typing import Callable, List, Sequence

import numpy as np
import pytest

import playback_profile as pp

REFERENCE_ENV = "PLAYBACK_PROFILE_EQ_REFERENCE"


@pytest.fixture(autouse=True)
def empty_warning_log():
    pp.clear_warnings()
    yield
    pp.clear_warnings()


def c_reference(samples: np.ndarray, steps: Sequence[str]) -> np.ndarray:
    """What a C host gets from the equaliser calls STEPS on SAMPLES (interleaved)."""
    program = os.environ.get(REFERENCE_ENV)
    if not program:
        pytest.skip(f"{REFERENCE_ENV} is not set (CTest sets it to the build's eq_reference)")
    fmt = {np.dtype(np.float32): "f32", np.dtype(np.int16): "s16"}[samples.dtype]
    channels = 1 if samples.ndim == 1 else samples.shape[1]
    run = subprocess.run(
        [program, fmt, str(channels), *steps],
        input=np.ascontiguousarray(samples).tobytes(),
        capture_output=True,
        check=False,
    )
    assert run.returncode == 0, run.stderr.decode()
    return np.frombuffer(run.stdout, dtype=samples.dtype).reshape(samples.shape)


Process = Callable[[pp.Equaliser, np.ndarray], np.ndarray]


def through_binding(samples: np.ndarray, steps: Sequence[str], process: Process) -> np.ndarray:
    """The same steps through the package, each process step a call of PROCESS on its block."""
    eq = pp.Equaliser(rate=44100)  # what qxeq_eq_new starts with
    blocks: List[np.ndarray] = []
    at = 0
    for step in steps:
        op, _, arg = step.partition("=")
        if op == "rate":
            eq.rate = int(arg)
        elif op == "preset":
            eq.preset = arg
        elif op == "gain":
            band, db = arg.split(":")
            eq.set_gain(int(band), float(db))
        elif op == "reset":
            eq.reset()
        elif op == "process":
            n = int(arg)
            blocks.append(process(eq, samples[at : at + n]))
            at += n
        else:
            raise AssertionError(f"unknown step {step}")
    return np.concatenate(blocks)


def noise(frames: int, channels: int, dtype: type, seed: int) -> np.ndarray:
    """Uniform noise over the whole range of DTYPE: -1..1 for float, every 16-bit value."""
    rng = np.random.default_rng(seed)
    shape = (frames,) if channels == 1 else (frames, channels)
    if dtype is np.int16:
        return rng.integers(-32768, 32768, size=shape, dtype=np.int16)
    return rng.uniform(-1.0, 1.0, size=shape).astype(np.float32)


def same_bits(a: np.ndarray, b: np.ndarray) -> bool:
    """True when A and B hold the same dtype, shape and bits (NaN included)."""
    if a.dtype != b.dtype or a.shape != b.shape:
        return False
    return np.ascontiguousarray(a).tobytes() == np.ascontiguousarray(b).tobytes()
