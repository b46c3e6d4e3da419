#!/usr/bin/env python3
"""Writes the keyed-archive seed of TeskAudioPlaybackSettingsFuzzer with
Python's plistlib (a writer independent of ours): the playback keys a
document's archive holds, as number objects."""
import pathlib
import plistlib

here = pathlib.Path(__file__).resolve().parent / "corpus" / "TeskAudioPlaybackSettingsFuzzer"
objects = ["$null"]
top = {}
for key, value in [("playbackVolume", 0.7), ("noteEntryPlaybackVolume", 0.9), ("playbackSpeed", 0.5),
                   ("pitchAdjustment", -1.5), ("metronomeEnabled", True), ("metronomeAccentsDownbeat", False),
                   ("metronomeMutesAfterCountIn", True), ("metronomeInstrumentIdentifier", 3), ("countInMode", 1),
                   ("countInDuration", 2), ("transcriptionCursorEnabled", True), ("transcriptionCursorFrame", 22050),
                   ("loopEnabled", True), ("currentFrame", 1000)]:
    objects.append(value)
    top[key] = plistlib.UID(len(objects) - 1)
archive = {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": top, "$objects": objects}
(here / "document.archive").write_bytes(plistlib.dumps(archive, fmt=plistlib.FMT_BINARY))
