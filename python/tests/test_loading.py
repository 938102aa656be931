"""Finding the library: PLAYBACK_PROFILE_LIB first, then the system's loader, and an
ImportError that says where it looked."""

from __future__ import annotations

import os
import subprocess
import sys

import pytest


def _import(**env_changes: str | None) -> subprocess.CompletedProcess:
    env = dict(os.environ)
    for name, value in env_changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return subprocess.run(
        [sys.executable, "-c", "import playback_profile"],
        env=env,
        capture_output=True,
        text=True,
        check=False,
    )


def test_a_path_that_holds_no_library():
    run = _import(PLAYBACK_PROFILE_LIB="/nonexistent/libplayback-profile.so.0")
    assert run.returncode != 0
    assert "ImportError" in run.stderr
    assert "PLAYBACK_PROFILE_LIB='/nonexistent/libplayback-profile.so.0'" in run.stderr


def test_a_library_that_is_not_this_one():
    run = _import(PLAYBACK_PROFILE_LIB="libm.so.6")
    assert run.returncode != 0
    assert "libm.so.6 is not playback-profile 0.2.0 or later" in run.stderr


def test_without_the_variable_the_system_loader_is_asked():
    run = _import(PLAYBACK_PROFILE_LIB=None, LD_LIBRARY_PATH=None)
    if run.returncode == 0:
        pytest.skip("the system's loader finds an installed libplayback-profile.so.0")
    assert "ImportError" in run.stderr
    assert "PLAYBACK_PROFILE_LIB is not set" in run.stderr
    assert "cannot find libplayback-profile.so.0" in run.stderr
