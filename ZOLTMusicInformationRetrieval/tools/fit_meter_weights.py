#!/usr/bin/env python3
"""Fits the weights of the bar step's meter score (MeterChoice.cpp, meterEvidenceWeights).

Run by hand. Each argument pairs a folder of songs with known answers with the folder
TeskFoundationAnalyseSongs wrote for them with --meter-candidates:

    fit_meter_weights.py [--l2 X] TRUTH=OUT [TRUTH=OUT ...]

TRUTH holds either the corpus renderer's JSON truth beside the audio, or a truth.txt
whose lines read "name tempo signature" (as TeskFoundation/tools/make_meter_songs.py writes).
Every song's candidates (one reading of one grid each, with its evidence) are labelled
right when the reading's meter is the song's (12/8 counts as 4/4 and 9/8 as 3/4, the
meters they are scored as) and its counted beat is within 4 % of the song's tempo.
Every candidate counts, also those the choice passes over (a counted beat outside
40-240 a minute, a compound reading whose steps do not group in threes): fitted on the
taken ones alone, the score lost the slow pad songs. The weights maximise the
likelihood that the score picks a right candidate (a conditional logit over each
song's candidates, songs without a right one left out) with an L2 penalty (0.07
unless given). Each feature is weighed once for every reading and once more in each
of the four kinds of reading meterScore() gates it by. Fit them on songs rendered with
seeds of your own, never on the sets the analysis is measured on. Prints the array to
paste into MeterChoice.cpp.
"""

import json
import os
import sys

import numpy as np
from scipy.optimize import minimize

SCORED_AS = {"4/4": "4/4", "3/4": "3/4", "6/8": "6/8", "12/8": "4/4", "9/8": "3/4"}
COMPOUND = {"6/8", "12/8", "9/8"}
# Feature positions, as featuresOf() in MeterChoice.cpp gives them.
ALTERNATE, QUARTERS, SIXTEENTHS = 25, 19, 20


def read_candidates(path):
    rows = []
    with open(path) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            rows.append((parts[1], float(parts[2]), np.array([float(x) for x in parts[6:]])))
    return rows


def truths(truth_dir):
    listed = os.path.join(truth_dir, "truth.txt")
    if os.path.exists(listed):
        with open(listed) as f:
            for line in f:
                name, tempo, signature = line.split()
                yield name, float(tempo), signature
        return
    for name in sorted(os.listdir(truth_dir)):
        if not name.endswith(".json") or name == "checks.json":
            continue
        truth = json.load(open(os.path.join(truth_dir, name)))
        yield truth["id"], truth["tempo_bpm"], truth["time_signature"]


def songs(truth_dir, pred_dir):
    for name, tempo, signature in truths(truth_dir):
        path = os.path.join(pred_dir, name, "meter.tsv")
        if os.path.exists(path):
            yield tempo, signature, read_candidates(path)


def compound(reading):
    return reading.split(" ")[0] in COMPOUND


def gated(reading, features):
    gates = [1.0, float(compound(reading)), features[ALTERNATE], features[QUARTERS], features[SIXTEENTHS]]
    return np.concatenate([g * features for g in gates])


def right(tempo, signature, reading, counted):
    return SCORED_AS[reading.split(" ")[0]] == signature and abs(counted / tempo - 1) < 0.04


def fit(pairs, l2):
    groups = []
    for truth_dir, pred_dir in pairs:
        for tempo, signature, candidates in songs(truth_dir, pred_dir):
            X = np.array([gated(c[0], c[2]) for c in candidates])
            y = np.array([right(tempo, signature, c[0], c[1]) for c in candidates])
            if y.any():
                groups.append((X, y))
    if not groups:
        sys.exit("no song with a right candidate")
    count = groups[0][0].shape[1]

    def loss(w):
        total, gradient = l2 * w @ w, 2 * l2 * w
        for X, y in groups:
            z = X @ w
            p = np.exp(z - z.max())
            p /= p.sum()
            total -= np.log(p[y].sum() + 1e-12)
            q = p * y
            q /= q.sum()
            gradient -= q @ X - p @ X
        return total, gradient

    weights = minimize(loss, np.zeros(count), jac=True, method="L-BFGS-B").x
    return weights, len(groups)


def main():
    arguments = sys.argv[1:]
    l2 = 0.07
    if arguments[:1] == ["--l2"]:
        l2 = float(arguments[1])
        arguments = arguments[2:]
    pairs = [argument.split("=", 1) for argument in arguments]
    if not pairs or any(len(p) != 2 for p in pairs):
        sys.exit(__doc__)
    weights, used = fit(pairs, l2)
    print(f"// {used} songs")
    for start in range(0, len(weights), 10):
        print("    " + " ".join(f"{w:.4f}," for w in weights[start:start + 10]))


if __name__ == "__main__":
    main()
