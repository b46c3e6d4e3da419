#!/usr/bin/python3
"""Writes python-document-archive.bplist with Python's plistlib: a keyed archive
laid out as Foundation writes documents, with the damage that documents meet.

Run once from this folder; the output is committed. In "$top":
  cache       NSMutableDictionary text -> NSMutableOrderedSet of notes, the set's
              elements under indexed keys "NS.object.0", "NS.object.1"...
  emptySet    an NSOrderedSet without elements (no element keys at all)
  intensity   a string where a number belongs
  badEntries  an array whose second entry has no "eventId" (does not decode)
  regions     an array of one verse region entry
  zoomLevel   2.5
"""
import plistlib
from plistlib import UID

objects = ["$null"]


def add(value):
    objects.append(value)
    return UID(len(objects) - 1)


def klass(name, *supers):
    return add({"$classname": name, "$classes": [name, *supers, "NSObject"]})


note_class = klass("TestNote")
chord_entry_class = klass("TestChordEntry", "TestEntry")
verse_class = klass("TestVerseRegionEntry", "TestRegionEntry", "TestEntry")
array_class = klass("NSMutableArray", "NSArray")
dict_class = klass("NSMutableDictionary", "NSDictionary")
oset_class = klass("NSMutableOrderedSet", "NSOrderedSet")
frozen_oset_class = klass("NSOrderedSet")


def note(value, flat=False):
    return add({"$class": note_class, "noteValue": value, "flatNote": flat})


def ordered_set(cls, *elements):
    d = {"$class": cls}
    for i, element in enumerate(elements):
        d["NS.object.%d" % i] = element
    return add(d)


cache = add({"$class": dict_class,
             "NS.keys": [add("eadgbe:C"), add("eadgbe:Dm")],
             "NS.objects": [ordered_set(oset_class, note(0), note(4), note(7)),
                            ordered_set(oset_class, note(2), note(5, True))]})

good_entry = add({"$class": chord_entry_class, "eventId": 1, "location": 100})
bad_entry = add({"$class": chord_entry_class, "location": 200})
verse = add({"$class": verse_class, "eventId": 2, "location": 300, "name": add("Verse"), "length": 50})

top = {
    "cache": cache,
    "emptySet": ordered_set(frozen_oset_class),
    "intensity": add("loud"),
    "badEntries": add({"$class": array_class, "NS.objects": [good_entry, bad_entry]}),
    "regions": add({"$class": array_class, "NS.objects": [verse]}),
    "zoomLevel": add(2.5),
}

archive = {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": top, "$objects": objects}
with open("python-document-archive.bplist", "wb") as f:
    plistlib.dump(archive, f, fmt=plistlib.FMT_BINARY)
