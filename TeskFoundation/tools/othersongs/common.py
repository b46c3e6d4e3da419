"""What every make of song shares: the mastering palette a recipe draws from, the truth
file as the corpus scorer reads it, and the chord lists of the truth."""

import json
import os

from . import render

PALETTE_FORMATS = [("wav", 0.3), ("mp3", 0.25), ("m4a", 0.2), ("flac", 0.15), ("aiff", 0.1)]


def draw_mastering(rng, hard=True):
    """A mastering recipe: a SoundFont, a format, and (hard) the corpus's kinds of damage."""
    formats, weights = zip(*PALETTE_FORMATS)
    master = {}
    if hard:
        if rng.random() < 0.5:
            master["reverb"] = [rng.randrange(20, 70), rng.randrange(30, 90)]
        if rng.random() < 0.4:
            master["compress"] = 1
        if rng.random() < 0.5:
            master["noise"] = [rng.choice(["pink", "brown"]), rng.randrange(20, 36)]
        if rng.random() < 0.15:
            master["band"] = [rng.choice([80, 150, 250]), rng.choice([3500, 5000, 7000])]
        if rng.random() < 0.1:
            master["rate"] = 22050
    fmt = rng.choices(formats, weights)[0]
    if fmt == "mp3":
        master["bitrate"] = rng.choice([96, 128, 192])
    soundfont = rng.choice(sorted(render.SOUNDFONTS))
    return soundfont, fmt, master


def chord_intervals(changes, end, duration):
    """[[start, end, label]] contiguous from 0 to duration: N before the first chord, each
    chord up to the next change, the last up to `end`, N after it."""
    merged = []
    for t, label in sorted(changes):
        if merged and merged[-1][1] == label:
            continue
        if merged and abs(merged[-1][0] - t) < 1e-9:
            merged[-1] = (t, label)
            continue
        merged.append((t, label))
    out = []
    if merged and merged[0][0] > 0:
        out.append([0.0, round(merged[0][0], 6), "N"])
    for i, (t, label) in enumerate(merged):
        stop = merged[i + 1][0] if i + 1 < len(merged) else end
        if stop > t:
            out.append([round(t, 6), round(stop, 6), label])
    if duration > end:
        out.append([round(end, 6), round(duration, 6), "N"])
    return out


def write_truth(out_dir, truth):
    path = os.path.join(out_dir, truth["id"] + ".json")
    with open(path, "w") as f:
        json.dump(truth, f, indent=1, sort_keys=True)
        f.write("\n")
    return path
