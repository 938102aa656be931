#!/usr/bin/python3
"""The Python package against scipy and against the C library, on one array.

A stereo float32 noise array (60 s at 48 kHz by default) under PS_rock goes through:
  - eq.process(x), a new array, and eq.process(x, out=x), in place;
  - scipy.signal.sosfilt with the same eight sections, from eq.coefficients();
  - the C library itself (eq_array_timer, built with -DQX_BUILD_BENCH=ON), one call on the
    same array in place, and the same into a new buffer (allocated, copied, equalised and
    released, as eq.process(x) does), with bits compared to eq.process's;
  - 1024-frame blocks in place, from a Python loop and from C;
  - two equalisers on two arrays: on one thread, then on two threads at once.
Every figure is the fastest of --repeat rounds, each round running every case once, C and Python
alike (the machine is shared: the fastest run is the one least disturbed). Run with the library
and the timer of one build:

  cmake -S . -B build-bench -DQX_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
  cmake --build build-bench -j2 --target playback-profile eq_array_timer
  PLAYBACK_PROFILE_LIB=build-bench/lib/libplayback-profile.so.0 PYTHONPATH=python \\
      /usr/bin/python3 bench/python_eq.py --timer build-bench/bin/eq_array_timer
"""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time
from typing import Callable

import numpy as np

import playback_profile as pp

RATE = 48000
PRESET = "PS_rock"
BLOCK = 1024


def timed(prepare: Callable[[], object], work: Callable[[object], object]) -> Callable[[], float]:
    """A run that times WORK on what PREPARE returns, PREPARE itself untimed."""

    def run() -> float:
        arg = prepare()
        start = time.perf_counter()
        work(arg)
        return time.perf_counter() - start

    return run


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seconds", type=float, default=60.0, help="length of the array")
    parser.add_argument("--repeat", type=int, default=15, help="rounds (the fastest counts)")
    parser.add_argument("--timer", help="eq_array_timer of the build whose library is loaded")
    args = parser.parse_args()
    timer = args.timer or os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(pp._lib.path))), "bin", "eq_array_timer"
    )
    if not os.path.exists(timer):
        parser.error(f"no C timer at {timer}: build eq_array_timer and give --timer")
    import scipy.signal  # only the benchmark needs it

    frames = int(args.seconds * RATE)
    source = np.random.default_rng(1).uniform(-0.5, 0.5, (frames, 2)).astype(np.float32)
    eq = pp.Equaliser(rate=RATE, preset=PRESET)

    def fresh_eq() -> None:
        eq.reset()

    def fresh_copy() -> np.ndarray:
        eq.reset()
        return source.copy()

    print(f"library {pp.__version__} from {pp._lib.path}; {args.seconds:g} s stereo float32 at "
          f"{RATE} Hz, {PRESET}; fastest of {args.repeat} rounds")
    rows = eq.coefficients()
    sos = rows / rows[:, 3:4]

    def blocks(x: np.ndarray) -> None:
        for start in range(0, len(x), BLOCK):
            b = x[start : start + BLOCK]
            eq.process(b, out=b)

    others = [pp.Equaliser(rate=RATE, preset=PRESET) for _ in range(2)]

    def two_copies() -> list:
        for e in others:
            e.reset()
        return [source.copy(), source.copy()]

    def one_thread(xs: list) -> None:
        for e, x in zip(others, xs):
            e.process(x, out=x)

    def two_threads(xs: list) -> None:
        threads = [threading.Thread(target=e.process, args=(x,), kwargs={"out": x})
                   for e, x in zip(others, xs)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    runs = {
        "new": timed(fresh_eq, lambda _: eq.process(source)),
        "in_place": timed(fresh_copy, lambda x: eq.process(x, out=x)),
        "blocks": timed(fresh_copy, blocks),
        "one_thread": timed(two_copies, one_thread),
        "two_threads": timed(two_copies, two_threads),
    }
    best = {name: float("inf") for name in [*runs, "c_whole", "c_new", "c_blocks", "scipy"]}
    with tempfile.TemporaryDirectory() as tmp:
        raw_in, raw_out = os.path.join(tmp, "in.f32"), os.path.join(tmp, "out.f32")
        source.tofile(raw_in)
        # Rounds interleave the C and the Python runs, so that a neighbour's load falls on
        # both alike; each figure is its fastest round.
        for round_ in range(args.repeat):
            c_run = subprocess.run(
                [timer, raw_in, raw_out, "2", str(RATE), PRESET, "1"],
                capture_output=True, text=True, check=True,
            )
            c = dict(line.split("=") for line in c_run.stdout.split())
            best["c_whole"] = min(best["c_whole"], float(c["whole_s"]))
            best["c_new"] = min(best["c_new"], float(c["new_s"]))
            best["c_blocks"] = min(best["c_blocks"], float(c["blocks_s"]))
            for name, run in runs.items():
                best[name] = min(best[name], run())
            if round_ < 3:  # scipy takes several times as long; three rounds show its best
                start = time.perf_counter()
                scipy.signal.sosfilt(sos, source, axis=0)
                best["scipy"] = min(best["scipy"], time.perf_counter() - start)
        c_result = np.fromfile(raw_out, dtype=np.float32).reshape(source.shape)
    eq.reset()
    same = np.array_equal(eq.process(source).view(np.uint32), c_result.view(np.uint32))
    new, in_place, py_blocks = best["new"], best["in_place"], best["blocks"]
    c_whole, c_new, c_blocks = best["c_whole"], best["c_new"], best["c_blocks"]
    scipy_s = best["scipy"]
    one, two = best["one_thread"], best["two_threads"]

    ms = 1e3
    print(f"bits: eq.process equals the C library's output: {'yes' if same else 'NO'}")
    print(f"eq.process(x), new array      {new * ms:8.2f} ms  ({new / c_new:.2f} x C)")
    print(f"C, into a new buffer          {c_new * ms:8.2f} ms")
    print(f"eq.process(x, out=x)          {in_place * ms:8.2f} ms  ({in_place / c_whole:.2f} x C)")
    print(f"C, one call in place          {c_whole * ms:8.2f} ms")
    print(f"scipy.signal.sosfilt          {scipy_s * ms:8.2f} ms  "
          f"(eq.process {scipy_s / new:.1f}x faster)")
    print(f"1024-frame blocks, Python     {py_blocks * ms:8.2f} ms  "
          f"({py_blocks / c_blocks:.2f} x C)")
    print(f"1024-frame blocks, C          {c_blocks * ms:8.2f} ms")
    print(f"two arrays, one thread        {one * ms:8.2f} ms")
    print(f"two arrays, two threads       {two * ms:8.2f} ms  ({one / two:.2f}x faster)")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
