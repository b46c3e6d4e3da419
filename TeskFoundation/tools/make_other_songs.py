#!/usr/bin/python3
"""Renders songs of other makes than the corpus generator, with exact truth, for measuring
the beat, bar, meter, tempo and key analysis on music our generators did not write.

    make_other_songs.py SET OUT [-j JOBS]
    make_other_songs.py test OUT [--if-stale]

SET is one of
    mma-fit-SEED-N, mma-judge-SEED-N  N songs from chord charts of our own over mma's groove
                                      library (4/4, 3/4, 6/8, 12/8, 5/4; swing and straight)
    mma-libs-fit-SEED-N, mma-libs-judge-SEED-N
                                      the same over mma's other libraries (casio, yamaha,
                                      zoom, pflib, kara, alexis: keyboard and drum-machine
                                      styles; a drum machine's pattern is a drums-only song)
    abc-fit-SEED-N, abc-judge-SEED-N  N renders of the folk tunes Debian ships in ABC
                                      (abcmidi's and abcm2ps's examples) through abc2midi
    midi-judge-SEED-N                 N excerpts of the songs people wrote as MIDI files that
                                      Debian ships (the OpenTTD music set): whole
                                      arrangements, tempo changes among them; judged only
    freedoom-judge-SEED-N             the same of Freedoom's music (MIDI inside its WADs),
                                      by other composers; judged only
    cases                             the small cases: drum loops, clicks, a jig, a 12/8,
                                      a waltz with the kick on 1, a pickup, anticipated
                                      chords, off-beat bass, swing, half- and double-time
                                      kits, dithered silence, room noise, a drone
    test                              the committed test set (othersongs/test-set): its
                                      recipes rendered, and the truth made from the render
                                      checked against the committed truth
fit and judge never share a groove file or a tune (othersongs/grooves.py, othersongs/tunes.py
name the judge groups). Each song gets OUT/NAME.<wav|flac|mp3|m4a|aiff> and OUT/NAME.json,
the truth as the corpus scorer reads it (`eval.py --truth OUT`); OUT/recipes.json holds what
each song was made of. Songs whose truth holds no beats (silence, noise, a drone) carry
"expect": "no beats" and no tempo; measure_analyses.py scores them apart.

Every song is rendered by mma, abc2midi or from its MIDI file, FluidSynth (FluidR3, TimGM6mb,
MuseScore General) and sox/ffmpeg for the mastering (reverb, compression, noise, band limits,
MP3/M4A), all of them Debian packages that scripts/install-deps installs; nothing is
downloaded. The groove list is read from mma once into ~/.cache/tesk-other-songs. Uses every
core unless -j says.
--if-stale (test): renders only when OUT does not already hold this recipe's render; waits
for another process rendering the same OUT (the tests call it this way).
"""

import argparse
import concurrent.futures
import fcntl
import hashlib
import json
import os
import shutil
import sys
import tempfile
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from othersongs import abcsongs, cases, common, grooves, midisongs, mmasongs, sets  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TEST_SET = os.path.join(HERE, "othersongs", "test-set")
CACHE = os.path.join(os.path.expanduser("~"), ".cache", "tesk-other-songs")
BUILDERS = {"mma": mmasongs.build, "abc": abcsongs.build, "midi": midisongs.build, "case": cases.build}


def build_one(song, out_dir):
    with tempfile.TemporaryDirectory(prefix="other-song-") as scratch:
        try:
            truth = BUILDERS[song["make"]](song, out_dir, scratch)
            problems = check(truth)
            if not problems:
                common.write_truth(out_dir, truth)
            return song["id"], problems
        except Exception as error:  # noqa: BLE001 - reported per song, the others go on
            return song["id"], [f"{error}\n{traceback.format_exc(limit=3)}"]


def check(truth):
    """What makes a truth unusable: beats out of order or past the end, downbeats that are
    no beats, a tempo outside the header's range."""
    problems = []
    beats = truth["beats"]
    if truth.get("expect") == "no beats":
        return [] if not beats and not truth["downbeats"] else ["beats in a song that expects none"]
    if len(beats) < 8:
        problems.append(f"{len(beats)} beats")
    if any(b <= a for a, b in zip(beats, beats[1:])):
        problems.append("beats out of order")
    if beats and (beats[0] < 0 or beats[-1] > truth["duration"]):
        problems.append(f"beats outside 0-{truth['duration']:.2f} s")
    if not set(truth["downbeats"]) <= set(beats):
        problems.append("a downbeat is no beat")
    if not 40 <= (truth["tempo_bpm"] or 0) <= 240:
        problems.append(f"tempo {truth['tempo_bpm']}")
    return problems


def recipes_for(name, catalogue):
    parsed = sets.parse(name)
    if name == "cases":
        return cases.recipes(catalogue)
    if parsed is None:
        sys.exit(f"unknown set {name}; see --help")
    make, group, seed, count = parsed
    prefix = name.replace("-", "_")
    if make == "mma":
        return sets.mma_recipes(catalogue, group, seed, count, prefix)
    if make == "mma-libs":
        return sets.mma_recipes(grooves.other_catalogue(CACHE), group, seed, count, prefix)
    if make in ("midi", "freedoom"):
        return midisongs.recipes(group, seed, count, prefix, "openmsx" if make == "midi" else "freedoom")
    return abcsongs.recipes(group, seed, count, prefix)


def render_all(songs, out_dir, jobs):
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "recipes.json"), "w") as f:
        json.dump(songs, f, indent=1, sort_keys=True)
    failed = {}
    with concurrent.futures.ProcessPoolExecutor(jobs) as pool:
        futures = [pool.submit(build_one, song, out_dir) for song in songs]
        for done, future in enumerate(concurrent.futures.as_completed(futures), 1):
            song_id, problems = future.result()
            if problems:
                failed[song_id] = problems
                print(f"{song_id}: " + "; ".join(problems), file=sys.stderr)
            if done % 20 == 0 or done == len(songs):
                print(f"{done}/{len(songs)} rendered", flush=True)
    return failed


def same_truth(made, kept, path=""):
    """Where two truths differ beyond a microsecond ('' where they agree)."""
    if isinstance(kept, float) or isinstance(made, float):
        ok = isinstance(made, (int, float)) and isinstance(kept, (int, float)) and abs(made - kept) <= 2e-6
        return "" if ok else f"{path}: {made} != {kept}"
    if isinstance(kept, dict) and isinstance(made, dict):
        for key in sorted(set(kept) | set(made)):
            if key not in kept or key not in made:
                return f"{path}.{key}: only in one"
            why = same_truth(made[key], kept[key], f"{path}.{key}")
            if why:
                return why
        return ""
    if isinstance(kept, list) and isinstance(made, list):
        if len(kept) != len(made):
            return f"{path}: {len(made)} items != {len(kept)}"
        for i, (a, b) in enumerate(zip(made, kept)):
            why = same_truth(a, b, f"{path}[{i}]")
            if why:
                return why
        return ""
    return "" if made == kept else f"{path}: {made!r} != {kept!r}"


def render_test_set(out_dir, jobs, if_stale):
    with open(os.path.join(TEST_SET, "recipes.json")) as f:
        songs = json.load(f)
    digest = hashlib.sha256()
    for name in sorted(os.listdir(TEST_SET)):
        with open(os.path.join(TEST_SET, name), "rb") as f:
            digest.update(name.encode() + f.read())
    os.makedirs(out_dir, exist_ok=True)
    stamp = os.path.join(out_dir, ".rendered")
    with open(os.path.join(out_dir, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if if_stale and os.path.exists(stamp) and open(stamp).read() == digest.hexdigest():
            return 0
        if os.path.exists(stamp):
            os.remove(stamp)
        failed = render_all(songs, out_dir, jobs)
        for song in songs:
            if song["id"] in failed:
                continue
            with open(os.path.join(out_dir, song["id"] + ".json")) as f:
                made = json.load(f)
            with open(os.path.join(TEST_SET, song["id"] + ".json")) as f:
                kept = json.load(f)
            why = same_truth(made, kept)
            if why:
                failed[song["id"]] = [f"truth differs from the committed one at {why}"]
                print(f"{song['id']}: {failed[song['id']][0]}", file=sys.stderr)
        if failed:
            print(f"test: {len(failed)} song(s) with problems", file=sys.stderr)
            return 1
        with open(stamp, "w") as f:
            f.write(digest.hexdigest())
    print(f"test: {len(songs)} songs in {out_dir}")
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("set")
    ap.add_argument("out")
    ap.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 4)
    ap.add_argument("--if-stale", action="store_true")
    ap.add_argument("--write-test-set", action="store_true", help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.set == "test" and a.write_test_set:
        # Draws the test set anew and renders it into OUT, then keeps its recipes and truth;
        # committed songs the draw does not make (added to the set by hand) stay.
        songs = cases.test_recipes(grooves.catalogue(CACHE))
        with open(os.path.join(TEST_SET, "recipes.json")) as f:
            drawn = {song["id"] for song in songs}
            songs += [song for song in json.load(f) if song["id"] not in drawn]
        failed = render_all(songs, a.out, a.jobs)
        if failed:
            return 1
        shutil.rmtree(TEST_SET, ignore_errors=True)
        os.makedirs(TEST_SET)
        shutil.copy(os.path.join(a.out, "recipes.json"), TEST_SET)
        for song in songs:
            shutil.copy(os.path.join(a.out, song["id"] + ".json"), TEST_SET)
        return 0
    if a.set == "test":
        return render_test_set(a.out, a.jobs, a.if_stale)
    catalogue = grooves.catalogue(CACHE)
    songs = recipes_for(a.set, catalogue)
    failed = render_all(songs, a.out, a.jobs)
    print(f"{a.set}: {len(songs) - len(failed)} songs in {a.out}, {len(failed)} with problems")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
