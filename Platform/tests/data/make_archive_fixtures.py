#!/usr/bin/python3
"""Writes the archive fixtures with Python's plistlib, an independent writer.

Run once from this folder; the outputs are committed:
  python-archive.bplist   a keyed archive in the NSKeyedArchiver layout (binary)
  python-catalogue.plist  a plain property list (XML)
"""
import datetime
import plistlib
from plistlib import UID

objects = ["$null"]


def add(value):
    objects.append(value)
    return UID(len(objects) - 1)


def klass(name, *supers):
    return add({"$classname": name, "$classes": [name, *supers, "NSObject"]})


note_class = klass("TestNote")
chord_class = klass("TestChord")
verse_class = klass("TestVerseRegionEntry", "TestRegionEntry", "TestEntry")
chord_entry_class = klass("TestChordEntry", "TestEntry")
array_class = klass("NSMutableArray", "NSArray")
dict_class = klass("NSDictionary")
date_class = klass("NSDate")
mstring_class = klass("NSMutableString", "NSString")
oset_class = klass("NSMutableOrderedSet", "NSOrderedSet")


def note(value, flat=False):
    return add({"$class": note_class, "noteValue": value, "flatNote": flat})


def chord(root, interval, base=None):
    d = {"$class": chord_class, "root": root, "intervalID": interval}
    if base is not None:
        d["addedBase"] = base
    return add(d)


c_sharp = note(1)
e_flat = note(3, True)
a_minor = chord(note(9), 2, base=c_sharp)

verse = add({"$class": verse_class, "eventId": 7, "location": 44100,
             "name": add("Vers 1 \u00e9"), "length": 88200})
chord_entry = add({"$class": chord_entry_class, "eventId": 8, "location": -3, "chord": a_minor})

top = {
    "title": add("Tesk \u00fcber \U0001F3B8"),
    "count": 42,
    "negative": -5,
    "ratio": 0.25,
    "flag": True,
    "blob": b"\x00\x01\xfe\xff",
    "big": add(18446744073709551615),
    "chord": a_minor,
    "notes": add({"$class": array_class, "NS.objects": [c_sharp, e_flat, c_sharp]}),
    "entries": add({"$class": dict_class, "NS.keys": [add("verse"), add("chord")],
                    "NS.objects": [verse, chord_entry]}),
    "when": add({"$class": date_class, "NS.time": 700000000.5}),
    "mutableName": add({"$class": mstring_class, "NS.string": "mutable"}),
    "ordered": add({"$class": oset_class, "NS.objects": [e_flat, c_sharp]}),
    "markers": add({"$class": array_class, "NS.objects": [add(1000), add(2000), add(3000)]}),
    "$dollar": add("escaped"),
}
# Keys of the archived object that begin with "$" are escaped with another "$".
top["$$dollar"] = top.pop("$dollar")

archive = {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": top, "$objects": objects}
with open("python-archive.bplist", "wb") as f:
    plistlib.dump(archive, f, fmt=plistlib.FMT_BINARY)

catalogue = {
    "name": "Guitar \u00e9",
    "strings": [40, 45, 50, 55, 59, 64],
    "frets": 22,
    "scale": 648.5,
    "active": False,
    "created": datetime.datetime(2024, 5, 6, 7, 8, 9),
    "icon": b"PNG\x00",
    "nested": {"a": [{"b": -1}]},
}
with open("python-catalogue.plist", "wb") as f:
    plistlib.dump(catalogue, f, fmt=plistlib.FMT_XML)
