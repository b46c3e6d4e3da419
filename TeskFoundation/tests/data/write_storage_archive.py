# Writes a keyed archive of an entry storage by hand, in the layout the document's
# root.dat has, as another build of the design would: numbers inline, every object
# named by "$class" with its class chain.
import plistlib
import sys
from plistlib import UID

objects = ["$null"]
classes = {}


def add(value):
    objects.append(value)
    return UID(len(objects) - 1)


def cls(name, *superclasses):
    if name not in classes:
        classes[name] = add({"$classname": name, "$classes": [name, *superclasses, "NSObject"]})
    return classes[name]


def note(value, flat=False):
    return add({"$class": cls("ZNote"), "noteValue": value, "flatNote": flat})


def chord(root, interval, bass=None, flat=False):
    d = {"$class": cls("ZChord"), "root": note(root, flat), "intervalID": interval}
    if bass is not None:
        d["addedBase"] = note(bass)
    return add(d)


def entry(class_name, event_id, location, superclasses=("TeskUserEntry",), **fields):
    d = {"$class": cls(class_name, *superclasses), "eventId": event_id, "location": location}
    d.update(fields)
    return add(d)


def array(items):
    return add({"$class": cls("NSMutableArray", "NSArray"), "NS.objects": list(items)})


chords = array([
    entry("TeskChordEntry", 3, 44100, chord=chord(3, 2, flat=True)),   # E-flat minor
    entry("TeskChordEntry", 4, 0, chord=chord(0, 1, bass=4)),          # C/E
])
beats = array([
    entry("TeskBeatEntry", 1, 22050, downbeat=False),
    entry("TeskBeatEntry", 0, 0, downbeat=True),
])
regions = array([
    entry("TeskChorusRegionEntry", 5, 1000, ("TeskRegionEntry", "TeskUserEntry"), length=2000, name=add("Hook")),
])
signatures = array([entry("TeskTimeSignatureEntry", 6, 0, numerator=6, denominator=8)])
pitches = array([entry("TeskStandardPitchEntry", 7, 0, frequency=442.0,
                       pitch=add({"$class": cls("ZPitch"), "midiNote": 69}))])
storage = add({
    "$class": cls("TeskNoteEntryStorage"),
    "nextEventId": 8,
    "chordEntryArray": chords,
    "beatEntryArray": beats,
    "regionEntryArray": regions,
    "timeSignatureEntryArray": signatures,
    "standardPitchEntryArray": pitches,
})
archive = {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": storage}, "$objects": objects}
with open(sys.argv[1], "wb") as f:
    plistlib.dump(archive, f, fmt=plistlib.FMT_BINARY)
