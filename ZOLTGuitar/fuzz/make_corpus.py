#!/usr/bin/python3
"""Writes the shape-cache fuzzer's seeds: a small tuning dictionary of the file
format, gzip-compressed as the files are and plain, and a list of two tunings.

Run from anywhere; the outputs in corpus/ZOLTGuitarShapeCacheFuzzer/ are committed.
"""
import gzip
import json
import os
import shutil

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "ZOLTGuitarShapeCacheFuzzer")
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)

guitar = {"asciiNoteString": "e-a-d-g-b-e-", "chords": [
    {"name": "05", "shapes": [{"fret": 0, "indicators": [0, 1, 0, 2, 3, -1]},
                              {"fret": 3, "indicators": [3, 5, 5, 5, 3, -1]}]},
    {"name": "Am7", "shapes": [{"fret": 0, "indicators": [0, 1, 0, 2, 0, -1]}]},
    {"name": "G/B", "shapes": []},
]}
ukulele = {"asciiNoteString": "a-e-c-g-", "chords": [
    {"name": "C", "shapes": [{"fret": 0, "indicators": [3, 0, 0, 0]}]},
]}


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


text = json.dumps(guitar, separators=(",", ":")).encode()
write("guitar.json", text)
write("guitar.shapecache", gzip.compress(text, mtime=0))
write("tunings.json", json.dumps([guitar, ukulele], separators=(",", ":")).encode())
