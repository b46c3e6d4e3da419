#!/usr/bin/python3
"""Writes a song package whose song holds many entries of one kind, spread
evenly over the recording, as a package saved by another build could hold them:

  Tesk/App/bench/entries_package.py PACKAGE AUDIO SECONDS KIND COUNT

KIND is markers, regions (verses end to end), beats (a downbeat every fourth)
or chords (C, G, A minor and F in turn). AUDIO (a recording of SECONDS) is
copied in as the package's audio member. root.dat is written in the keyed
archive layout with plistlib, through the writer of the document tests.
"""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "Document", "tests", "data"))
from write_fixture_package import Archive, SONG_UUID  # noqa: E402

KINDS = ("markers", "regions", "beats", "chords")
RATE = 44100


def root_archive(extension, seconds, kind, count):
    a = Archive()
    # Within the recording's first 95 %: a rendered song may end a little
    # before the length it was asked for, and entries past its end are told of.
    frames = int(seconds * RATE * 0.95)
    spacing = frames / count
    locations = [int(i * spacing) for i in range(count)]
    lists = {"markers": [], "regions": [], "beats": [], "chords": []}
    first_id = 100
    if kind == "markers":
        lists[kind] = [a.obj("TeskMarkerEntry", ("TeskUserEntry",), eventId=first_id + i, location=at)
                       for i, at in enumerate(locations)]
    elif kind == "regions":
        length = max(1, int(spacing))
        lists[kind] = [a.obj("TeskVerseRegionEntry", ("TeskRegionEntry", "TeskUserEntry"), eventId=first_id + i,
                             location=at, length=length, name=a.add(f"Verse {i + 1}"))
                       for i, at in enumerate(locations)]
    elif kind == "beats":
        lists[kind] = [a.obj("TeskBeatEntry", ("TeskUserEntry",), eventId=first_id + i, location=at,
                             downbeat=(i % 4 == 0)) for i, at in enumerate(locations)]
    elif kind == "chords":
        # C, G, A minor, F: roots as note values, 1 a major and 2 a minor triad.
        shapes = [(0, 1), (7, 1), (9, 2), (5, 1)]
        chords = [a.obj("ZChord", root=a.obj("ZNote", noteValue=root, flatNote=False), intervalID=interval)
                  for root, interval in shapes]
        lists[kind] = [a.obj("TeskChordEntry", ("TeskUserEntry",), eventId=first_id + i, location=at,
                             chord=chords[i % len(chords)]) for i, at in enumerate(locations)]
    else:
        raise SystemExit(f"no such kind: {kind} (one of {', '.join(KINDS)})")
    storage = a.obj(
        "TeskNoteEntryStorage",
        nextEventId=first_id + count,
        chordEntryArray=a.array(lists["chords"]),
        beatEntryArray=a.array(lists["beats"]),
        regionEntryArray=a.array(lists["regions"]),
        markerEntryArray=a.array(lists["markers"]),
    )
    top = {
        "songUUID": a.add(SONG_UUID),
        "songFileExtension": a.add(extension),
        "songTitle": a.add(f"{count} {kind}"),
        # The whole song in the window: every entry in sight.
        "zoomLevel": 1e-6,
        "intensity": 0.5,
        "noteEntryStorage": storage,
        "userShapesV2": a.dictionary({}),
    }
    return a.data(top)


def write_package(package, audio, seconds, kind, count):
    extension = os.path.splitext(audio)[1].lstrip(".").lower()
    shutil.rmtree(package, ignore_errors=True)
    os.makedirs(package)
    with open(os.path.join(package, "root.dat"), "wb") as f:
        f.write(root_archive(extension, seconds, kind, count))
    shutil.copyfile(audio, os.path.join(package, f"{SONG_UUID}.{extension}"))
    return package


if __name__ == "__main__":
    if len(sys.argv) != 6:
        raise SystemExit(__doc__)
    write_package(sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4], int(sys.argv[5]))
