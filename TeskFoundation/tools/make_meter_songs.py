#!/usr/bin/env python3
"""Renders songs of known tempo and meter for fitting the meter score by hand.

    make_meter_songs.py RENDERER OUT [COUNT] [SEED]

RENDERER is build/bin/TeskFoundationRenderMeterSong. Writes OUT/psNNN.wav (COUNT, 160
unless given, with seed SEED, 51001 unless given) and OUT/truth.txt ("name tempo
signature" a line), which fit_meter_weights.py reads. The songs are the test suite's
progression songs: 4/4, 3/4 and 6/8 over a range of tempi, with and without drums,
held or picked chords, swung off-beats, triplet fills and held bass notes, so that the
score also sees songs unlike the corpus's (a pad without drums, a fill in triplets).
"""

import concurrent.futures
import os
import random
import subprocess
import sys


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    renderer, out = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 160
    r = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 51001)
    os.makedirs(out, exist_ok=True)
    lines, commands = [], []
    for i in range(count):
        kind = r.choices(["4/4", "3/4", "6/8"], [0.55, 0.25, 0.2])[0]
        tempo = round(r.uniform(*{"4/4": (60, 180), "3/4": (70, 190), "6/8": (50, 120)}[kind]), 1)
        drums = int(r.random() < 0.7)
        program = r.choice([0, 4, 25, 48, 89])
        picked = int(r.random() < 0.3)
        off_beat = 0.5 if kind == "6/8" or r.random() < 0.8 else r.choice([0.6, 0.67])
        fill = int(kind == "4/4" and drums and r.random() < 0.25)
        holds = int(r.random() < 0.15)
        beats = {"3/4": 3, "6/8": 2, "4/4": 4}[kind]
        name = f"ps{i:03d}"
        lines.append(f"{name} {tempo} {kind}")
        commands.append([renderer, os.path.join(out, name + ".wav"), str(tempo), str(drums), str(program), str(beats),
                         str(int(kind == "6/8")), str(picked), str(off_beat), str(fill), str(holds)])
    with open(os.path.join(out, "truth.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 4) as pool:
        failed = [c[1] for c, code in zip(commands, pool.map(lambda c: subprocess.call(c), commands)) if code]
    if failed:
        sys.exit("not rendered: " + " ".join(failed))


if __name__ == "__main__":
    main()
