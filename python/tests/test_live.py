"""eq.post and eq.fade_frames over the library's live-control calls (qxeq_eq_post and its
companions). Libraries without them load all the same; the calls then raise
NotImplementedError, and the tests that need them skip."""

from __future__ import annotations

import math
import threading

import numpy as np
import pytest

import playback_profile as pp
from playback_profile import _lib
from conftest import noise, same_bits

needs_live_control = pytest.mark.skipif(
    not _lib.has_live_control(), reason="library has no live-control API"
)
GAINS = [6.0, -3.0, 2.5, 0.0, -8.0, 4.0, 12.0, -5.0]


@pytest.mark.skipif(_lib.has_live_control(), reason="the library has the live-control API")
def test_without_the_api_the_calls_say_so():
    eq = pp.Equaliser(rate=48000)
    for attempt in (lambda: eq.post(preset="PS_rock"), lambda: setattr(eq, "fade_frames", 240)):
        with pytest.raises(NotImplementedError, match="library has no live-control API"):
            attempt()
    assert eq.fade_frames == 0
    eq.preset = "PS_rock"  # everything else works
    assert eq.preset == "PS_rock"


@needs_live_control
def test_a_post_without_fade_is_the_direct_calls():
    x = noise(3000, 2, np.float32, seed=11)
    eq = pp.Equaliser(rate=48000)
    twin = pp.Equaliser(rate=48000)
    assert same_bits(eq.process(x[:1000]), twin.process(x[:1000]))
    eq.post(preset="PS_rock")
    twin.preset = "PS_rock"
    assert same_bits(eq.process(x[1000:2000]), twin.process(x[1000:2000]))
    eq.post(gains=GAINS)  # gains alone select PS_custom
    twin.preset = "PS_custom"
    for band, db in enumerate(GAINS):
        twin.set_gain(band, db)
    assert same_bits(eq.process(x[2000:]), twin.process(x[2000:]))
    assert eq.preset == "PS_custom"
    np.testing.assert_array_equal(eq.gains, GAINS)


@needs_live_control
def test_partial_posts_build_on_the_last_one():
    x = noise(2000, 1, np.float32, seed=12) * np.float32(0.5)
    eq = pp.Equaliser(rate=48000)
    eq.post(gains=GAINS)
    eq.post(preamp_db=-6.0)  # both in force: the gains are not lost to the second post
    twin = pp.Equaliser(rate=48000, gains=GAINS)
    scale = np.float32(10.0 ** (-6.0 / 20.0))
    assert same_bits(eq.process(x), twin.process(x * scale))


@needs_live_control
def test_after_a_fade_the_output_is_the_fade_0_stream():
    x = noise(2000, 2, np.float32, seed=13)
    faded = pp.Equaliser(rate=48000)
    faded.fade_frames = 240
    assert faded.fade_frames == 240
    at_once = pp.Equaliser(rate=48000)
    for eq in (faded, at_once):
        eq.process(x[:500])
        eq.post(preset="PS_bass_boost")
    y_faded, y_at_once = faded.process(x[500:]), at_once.process(x[500:])
    assert not same_bits(y_faded[:240], y_at_once[:240])
    assert same_bits(y_faded[240:], y_at_once[240:])


@needs_live_control
def test_refused_posts_change_nothing():
    eq = pp.Equaliser(rate=48000, preset="PS_rock")
    with pytest.raises(pp.Error, match="ERR_NO_SUCH_PRESET"):
        eq.post(preset="PS_nope")
    with pytest.raises(pp.Error, match="ERR_INVALID_ARG"):
        eq.post(gains=[0, 0, 0, 0, 0, 0, 0, math.nan])
    with pytest.raises(pp.Error):
        eq.post(preamp_db=math.nan)
    with pytest.raises(ValueError, match="PS_custom"):
        eq.post(preset="PS_jazz", gains=GAINS)
    for frames in (-1, 2**32):
        with pytest.raises(ValueError, match="fade_frames"):
            eq.fade_frames = frames
    eq.process(np.zeros((16, 2), np.float32))
    assert eq.preset == "PS_rock" and eq.fade_frames == 0


@needs_live_control
def test_posts_from_a_control_thread_while_another_processes():
    eq = pp.Equaliser(rate=48000)
    eq.fade_frames = 64
    names = pp.presets()
    done = threading.Event()

    def control():
        rng = np.random.default_rng(14)
        for i in range(2000):
            eq.post(preset=names[int(rng.integers(2, 16))])
        eq.post(preset="PS_jazz")
        done.set()

    block = noise(256, 2, np.float32, seed=15)
    thread = threading.Thread(target=control)
    thread.start()
    while not done.is_set():
        eq.process(block)
    thread.join()
    eq.process(block)
    assert eq.preset == "PS_jazz"  # the last post is in force once a block has run
