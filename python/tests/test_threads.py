"""Threads: the library works with the GIL released, and equalisers on different threads give
the bits they give one after another. (How much two threads gain over one is measured by
bench/python_eq.py, not here.)"""

from __future__ import annotations

import sys
import threading

import numpy as np

import playback_profile as pp
from conftest import noise, same_bits


def test_another_thread_runs_while_the_library_equalises():
    # With a switch interval far longer than the test, a thread waiting for the GIL gets it
    # only when the running thread lets go of it; in process(x, out=x) only the library call
    # does. The observer notes where the main thread is when it gets to run: "inside" shows
    # the GIL was free during the call, "after" that it was held to the end. A call can end
    # before the observer is even scheduled, so a few tries are allowed.
    eq = pp.Equaliser(rate=48000, preset="PS_rock")
    x = noise(480000, 2, np.float32, seed=1)
    old = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        for _ in range(20):
            where = ["before"]
            seen = []
            go = threading.Event()

            def observe():
                go.wait()
                seen.append(where[0])

            observer = threading.Thread(target=observe)
            observer.start()
            go.set()
            where[0] = "inside"
            eq.process(x, out=x)
            where[0] = "after"
            observer.join()
            if seen == ["inside"]:
                return
        raise AssertionError(f"no other thread ran during 20 calls (last saw {seen})")
    finally:
        sys.setswitchinterval(old)


def test_equalisers_on_threads_give_the_bits_of_one_thread():
    streams = {
        preset: [noise(1024, 2, np.float32, seed=s * 100 + b) for b in range(40)]
        for s, preset in enumerate(["PS_rock", "PS_jazz", "PS_speech", "PS_bass_boost"])
    }

    def run(preset, blocks, results):
        eq = pp.Equaliser(rate=48000, preset=preset)
        results[preset] = [eq.process(b) for b in blocks]

    alone: dict = {}
    for preset, blocks in streams.items():
        run(preset, blocks, alone)
    together: dict = {}
    threads = [threading.Thread(target=run, args=(p, b, together)) for p, b in streams.items()]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for preset in streams:
        assert all(same_bits(a, b) for a, b in zip(alone[preset], together[preset])), preset
