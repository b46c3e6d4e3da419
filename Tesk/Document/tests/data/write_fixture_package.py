# Writes a song package by hand, as another build of the application would
# (with --old-shapes, one of an earlier version that keeps its chord shapes
# under "userShapes", keyed by event id alone):
# root.dat and the other archives in the keyed-archive layout with plistlib,
# the settings as JSON and a one-second tone as the audio member. Every value
# here is checked after the package is opened.
import json
import math
import os
import plistlib
import struct
import sys
import wave
from plistlib import UID

SONG_UUID = "3F2504E0-4F89-41D3-9A0C-0305E82C3301"


class Archive:
    def __init__(self):
        self.objects = ["$null"]
        self.classes = {}

    def add(self, value):
        self.objects.append(value)
        return UID(len(self.objects) - 1)

    def cls(self, name, *superclasses):
        if name not in self.classes:
            self.classes[name] = self.add({"$classname": name, "$classes": [name, *superclasses, "NSObject"]})
        return self.classes[name]

    def obj(self, class_name, superclasses=(), **fields):
        d = {"$class": self.cls(class_name, *superclasses)}
        d.update(fields)
        return self.add(d)

    def array(self, items):
        return self.obj("NSMutableArray", ("NSArray",), **{"NS.objects": list(items)})

    def dictionary(self, pairs):
        keys = [self.add(k) for k in pairs]
        values = list(pairs.values())
        return self.obj("NSMutableDictionary", ("NSDictionary",), **{"NS.keys": keys, "NS.objects": values})

    def data(self, top):
        archive = {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": top, "$objects": self.objects}
        return plistlib.dumps(archive, fmt=plistlib.FMT_BINARY)


def entry(a, class_name, event_id, location, superclasses=("TeskUserEntry",), **fields):
    return a.obj(class_name, superclasses, eventId=event_id, location=location, **fields)


def note(a, value, flat=False):
    return a.obj("ZNote", noteValue=value, flatNote=flat)


def shape(a):
    # x,3,2,0,1,0 as fret indicators: (string << 8) | fret, muted strings left out.
    frets = [(1, 3), (2, 2), (3, 0), (4, 1), (5, 0)]
    indicators = [a.obj("ZOLTFretIndicator", indicator=(string << 8) | fret) for string, fret in frets]
    return a.obj("ZOLTChordShape", badness=0, basefret=0, basestring=0, reach=3, indicators=a.array(indicators))


def root_archive(old_shapes=False):
    a = Archive()
    chord = a.obj("ZChord", root=note(a, 7), intervalID=1)  # G major
    storage = a.obj(
        "TeskNoteEntryStorage",
        nextEventId=20,
        chordEntryArray=a.array([entry(a, "TeskChordEntry", 11, 22050, chord=chord)]),
        beatEntryArray=a.array([entry(a, "TeskBeatEntry", i, i * 11025, downbeat=(i % 4 == 0)) for i in range(4)]),
        timeSignatureEntryArray=a.array([entry(a, "TeskTimeSignatureEntry", 12, 0, numerator=3, denominator=4)]),
        regionEntryArray=a.array([entry(a, "TeskChorusRegionEntry", 13, 1000, ("TeskRegionEntry", "TeskUserEntry"),
                                        length=20000, name=a.add("Hook"))]),
        markerEntryArray=a.array([entry(a, "TeskMarkerEntry", 14, 33075)]),
    )
    metadata = a.obj(
        "TeskDocumentMetadata",
        title=a.add("Record Title"), album=a.add("Record Album"), albumArtist=a.add("Record Album Artist"),
        artist=a.add("Record Artist"), documentUUID=a.add(SONG_UUID), documentFilename=a.add("Old Name.teskbundle"),
        persistentId=77, albumYear=1999, track=5, duration=12.5,
    )
    top = {
        "songUUID": a.add(SONG_UUID),
        "songFileExtension": a.add("wav"),
        "songTitle": a.add("Fixture Song"),
        "songAlbum": a.add("Fixture Album"),
        "songArtist": a.add("Fixture Artist"),
        "songAlbumArtist": a.add("Fixture Album Artist"),
        "songMetadata": metadata,
        "zoomLevel": 0.75,
        "intensity": 0.5,
        "noteEntryStorage": storage,
        **({"userShapes": a.dictionary({"11": shape(a)})} if old_shapes else {"userShapesV2": a.dictionary({})}),
        "playbackVolume": 0.5,
        "noteEntryPlaybackVolume": 0.25,
        "playbackSpeed": 0.75,
        "pitchAdjustment": 2.0,
        "metronomeEnabled": True,
        "countInMode": 1,
        "countInDuration": 1,
    }
    return a.data(top)


def window_state_archive():
    a = Archive()
    state = a.obj("TeskDocumentWindowControllerState", documentWindowFrame=a.add("{{10, 20}, {800, 600}}"),
                  spectrogramVerticalPosition=0.25, visibleStartFrame=4410)
    return a.data({"root": state})


def song_structure_archive():
    a = Archive()
    section = a.obj("TeskSectionEntry", ("TeskUserEntry",), eventId=1, location=0, name=a.add("Intro"),
                    colorString=a.add("blue"))
    storage = a.obj("TeskSongStructureStorage", ("TeskUserEntryStorage",), nextEventId=2,
                    boundsEntryArray=a.array([]), sectionEntryArray=a.array([section]))
    return a.data({"root": storage})


def write_tone(path):
    rate = 44100
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / rate))) for i in range(rate)))


def main(package, *options):
    os.makedirs(package)
    with open(os.path.join(package, "root.dat"), "wb") as f:
        f.write(root_archive(old_shapes="--old-shapes" in options))
    write_tone(os.path.join(package, SONG_UUID + ".wav"))
    with open(os.path.join(package, "documentWindowState.dat"), "wb") as f:
        f.write(window_state_archive())
    with open(os.path.join(package, "songStructure.dat"), "wb") as f:
        f.write(song_structure_archive())
    with open(os.path.join(package, "viewport.mac.json"), "w") as f:
        json.dump({"chordsDisplay": 3, "notationDisplay": 0, "leftHandedChords": 1, "songViewMode": 2,
                   "timelineDisplay": 0}, f)
    with open(os.path.join(package, "playback.json"), "w") as f:
        json.dump({"playbackVolume": 0.5, "noteEntryPlaybackVolume": 0.25, "playbackSpeed": 0.75,
                   "pitchAdjustment": 0, "transpositionInterval": 2, "metronomeEnabled": True,
                   "countInMode": 1, "countInDuration": 1}, f)
    with open(os.path.join(package, "mireth.json"), "w") as f:
        json.dump({"bypass": False, "mute": True, "pan": -0.5, "width": 0.3, "startFrequency": 200.0,
                   "endFrequency": 4000.0}, f)


if __name__ == "__main__":
    main(*sys.argv[1:])
