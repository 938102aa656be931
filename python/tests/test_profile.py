"""pp.Profile: fields by name, validation, ffmpeg arguments and JSON, and the 64 slots."""

from __future__ import annotations

import gc
import json

import pytest

import playback_profile as pp


def test_a_phone_profile():
    with pp.Profile("Phone") as p:
        p["FormatCreator"] = "mp4"
        p["AudioBitrate"] = 128000
        p["AlwaysReencode"] = True
        assert p["ProfileName"] == "Phone" and p["AudioBitrate"] == "128000"
        assert p["AlwaysReencode"] == "true"
        assert p.validate() == []
        assert p.ffmpeg_args == "-c:v libx264 -b:a 128000 "
        assert p.file_type == ".mp4"
        doc = json.loads(p.to_json())
        assert list(doc)[:2] == ["ProfileName", "FormatCreator"] and doc["FileType"] == ".mp4"
        assert list(p) == list(doc)[:-1] and len(p) == 17 and "AudioBitrate" in p
        p["FormatCreator"] = None
        assert p["FormatCreator"] == "" and p.file_type == ""


def test_json_round_trip_keeps_every_field():
    with pp.Profile("Téléphone ✓") as p:
        p["FormatCreator"] = "mkv"
        p["VideoWidth"] = "1280"
        p["VideoHeight"] = 720
        with pp.Profile.from_json(p.to_json()) as copy:
            assert dict(copy) == dict(p)
            assert copy["ProfileName"] == "Téléphone ✓"
            assert copy.id != p.id
        with pp.Profile.from_json(p.to_json().encode()) as copy:
            assert dict(copy) == dict(p)


def test_rejected_and_invalid_texts():
    with pp.Profile("x") as p:
        with pytest.raises(pp.Error) as rejected:
            p["AudioBitrate"] = "fast"  # a "uint_string" field refuses it, but keeps it
        assert (rejected.value.status, rejected.value.name) == (4, "ERR_FIELD_INVALID")
        assert "ERR_FIELD_INVALID:AudioBitrate" in str(rejected.value)
        assert p["AudioBitrate"] == "fast"
        p["FormatQuality"] = "high"  # an "int" field takes it and marks it invalid
        assert p.validate() == ["FormatQuality", "AudioBitrate"]
        assert pp.warnings() == [
            "ERR_FIELD_INVALID:AudioBitrate",
            "ERR_FIELD_INVALID:FormatQuality",
            "ERR_FIELD_INVALID:AudioBitrate",
        ]


@pytest.mark.parametrize(
    "action, exception, words",
    [
        (lambda p: p["Bitrate"], pp.Error, "ERR_UNKNOWN_FIELD"),
        (lambda p: p.__setitem__("Bitrate", "1"), pp.Error, "ERR_UNKNOWN_FIELD"),
        (lambda p: p.__setitem__("ProfileName", "a\0b"), ValueError, "NUL"),
        (lambda p: p.__setitem__("ProfileName", 1.5), TypeError, "float"),
        (lambda p: pp.Profile.from_json("{not json"), pp.Error, "ERR_INVALID_ARG"),
        (lambda p: pp.Profile.from_json("[]"), pp.Error, "ERR_INVALID_ARG"),
    ],
)
def test_bad_fields_and_json(action, exception, words):
    with pp.Profile("x") as p:
        with pytest.raises(exception, match=words):
            action(p)


def test_slots_run_out_and_come_back():
    held = []
    with pytest.raises(pp.Error) as full:
        while len(held) <= 64:
            held.append(pp.Profile(f"p{len(held)}"))
    assert full.value.name == "ERR_OOM"
    assert 0 < len(held) <= 64
    count = len(held)
    held.pop().close()
    held.append(pp.Profile("again"))  # the closed slot is free again
    del held
    gc.collect()  # collected profiles free their slots too
    held = [pp.Profile() for _ in range(count)]
    for p in held:
        p.close()


def test_a_closed_profile_is_refused():
    p = pp.Profile("x")
    p.close()
    p.close()
    assert p.closed and repr(p) == "<Profile closed>"
    with pytest.raises(ValueError, match="closed"):
        p["ProfileName"]
    with pytest.raises(ValueError, match="closed"):
        p.to_json()
