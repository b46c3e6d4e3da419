"""The named sets: which songs a set holds, drawn from its seed, and their split by groove
file and by tune (fit or judge, never both)."""

import random
import re

from . import grooves, mmasongs

METER_WEIGHTS = {"4/4": 0.45, "3/4": 0.2, "6/8": 0.15, "12/8": 0.1, "5/4": 0.1}
SET_NAME = re.compile(r"^(mma-libs|mma|abc|midi|freedoom)-(fit|judge)-(\d+)-(\d+)$")


def parse(name):
    """('mma'|'mma-libs'|'abc'|'midi'|'freedoom', 'fit'|'judge', seed, count) of a generated set's name,
    or None."""
    match = SET_NAME.match(name)
    if not match:
        return None
    return match.group(1), match.group(2), int(match.group(3)), int(match.group(4))


def groove_pool(catalogue, group):
    pool = [dict(g, tempo_range=grooves.tempo_range(g["file"], g["meter"])) for g in catalogue
            if g["group"] == group and grooves.is_main(g)]
    if not pool:
        raise SystemExit(f"no grooves in the {group} group")
    return pool


def mma_recipes(catalogue, group, seed, count, prefix):
    rng = random.Random(seed)
    pool = groove_pool(catalogue, group)
    meters = sorted({g["meter"] for g in pool})
    weights = [METER_WEIGHTS.get(m, 0.05) for m in meters]
    songs = []
    for i in range(count):
        meter = rng.choices(meters, weights)[0]
        files = sorted({g["file"] for g in pool if g["meter"] == meter})
        stem = rng.choice(files)
        family = [g for g in pool if g["file"] == stem]
        groove = rng.choice(family)
        drums = any(track.startswith("DRUM") for track in groove["tracks"])
        songs.append(mmasongs.recipe(rng, groove, family, f"{prefix}_{i:03d}", hard=rng.random() < 0.5,
                                     drums_only=drums and rng.random() < 0.05))
    return songs
