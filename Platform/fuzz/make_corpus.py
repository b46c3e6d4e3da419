#!/usr/bin/python3
"""Writes the seeds of the property-list and unarchiver fuzzers with Python's plistlib.

Run from anywhere; the outputs are committed:
  corpus/PlatformPropertyListFuzzer/  plain property lists, XML and binary
  corpus/PlatformUnarchiverFuzzer/    keyed archives of the archive test classes
"""
import datetime
import os
import plistlib
import shutil
from plistlib import UID

here = os.path.dirname(os.path.abspath(__file__))


def folder(name):
    path = os.path.join(here, "corpus", name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def write(path, value, fmt):
    with open(path, "wb") as f:
        plistlib.dump(value, f, fmt=fmt, sort_keys=True)


lists = folder("PlatformPropertyListFuzzer")
plain = {
    "catalogue": {"name": "Guitar \u00e9", "strings": [40, 45, 50, 55, 59, 64], "frets": 22, "scale": 648.5,
                  "active": False, "created": datetime.datetime(2024, 5, 6, 7, 8, 9), "icon": b"PNG\x00",
                  "nested": {"a": [{"b": -1}]}},
    "numbers": [0, -1, 255, 65536, -(2 ** 63), 2 ** 64 - 1, 0.5, -1e300, float("inf")],
    "empty": {},
    "strings": ["", "plain", "\U0001F3B8 \u00fc", "<&>"],
}
for name, value in plain.items():
    write(os.path.join(lists, name + ".xml.plist"), value, plistlib.FMT_XML)
    write(os.path.join(lists, name + ".bplist"), value, plistlib.FMT_BINARY)

archives = folder("PlatformUnarchiverFuzzer")


class Archive:
    def __init__(self):
        self.objects = ["$null"]
        self.classes = {}

    def add(self, value):
        self.objects.append(value)
        return UID(len(self.objects) - 1)

    def klass(self, name, *supers):
        if name not in self.classes:
            self.classes[name] = self.add({"$classname": name, "$classes": [name, *supers, "NSObject"]})
        return self.classes[name]

    def note(self, value, flat=False):
        return self.add({"$class": self.klass("TestNote"), "noteValue": value, "flatNote": flat})

    def chord(self, root, interval, base=None):
        d = {"$class": self.klass("TestChord"), "root": root, "intervalID": interval}
        if base is not None:
            d["addedBase"] = base
        return self.add(d)

    def array(self, items):
        return self.add({"$class": self.klass("NSMutableArray", "NSArray"), "NS.objects": items})

    def dump(self, name, top):
        value = {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": top, "$objects": self.objects}
        write(os.path.join(archives, name + ".bplist"), value, plistlib.FMT_BINARY)
        # XML spells a UID as a dictionary with the key "CF$UID".
        write(os.path.join(archives, name + ".xml.plist"), xml_form(value), plistlib.FMT_XML)


def xml_form(value):
    if isinstance(value, UID):
        return {"CF$UID": value.data}
    if isinstance(value, dict):
        return {k: xml_form(v) for k, v in value.items()}
    if isinstance(value, list):
        return [xml_form(v) for v in value]
    return value


a = Archive()
a.dump("chord", {"root": a.chord(a.note(9), 2, base=a.note(1))})

a = Archive()
verse = a.add({"$class": a.klass("TestVerseRegionEntry", "TestRegionEntry", "TestEntry"), "eventId": 7,
               "location": 44100, "name": a.add("Vers 1"), "length": 88200})
chord = a.add({"$class": a.klass("TestChordEntry", "TestEntry"), "eventId": 8, "location": -3,
               "chord": a.chord(a.note(0), 1)})
a.dump("entries", {"root": a.array([verse, chord])})

a = Archive()
ordered = a.add({"$class": a.klass("NSMutableOrderedSet", "NSOrderedSet"), "NS.objects": [a.note(3, True), a.note(1)]})
names = a.add({"$class": a.klass("NSDictionary"), "NS.keys": [a.add("sharps")], "NS.objects": [ordered]})
a.dump("keyed", {"names": names, "count": 42, "ratio": 0.25, "when": a.add({"$class": a.klass("NSDate"),
                                                                              "NS.time": 700000000.5}),
                 "blob": b"\x00\x01", "numbers": a.array([a.add(1.5), a.add(2.5)])})
