#!/usr/bin/python3
"""How early or late predicted beats lie against the truth, by hand.

  /usr/bin/python3 beat_offsets.py TRUTHDIR PREDDIR [--grid eighths]

For every song with a truth JSON (field "beats") and PREDDIR/<id>/beats.txt, each
predicted beat is paired with the nearest truth position within 70 ms (with
--grid eighths the truth's quarter beats and the points halfway between them); the
signed offsets (prediction - truth, ms) are summarised per song and over all.
"""
import argparse
import glob
import json
import os
import statistics


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("truth")
    parser.add_argument("pred")
    parser.add_argument("--grid", choices=["quarters", "eighths"], default="quarters")
    args = parser.parse_args()
    everything = []
    for path in sorted(glob.glob(os.path.join(args.truth, "*.json"))):
        with open(path) as f:
            truth = json.load(f)
        if "beats" not in truth:
            continue
        beats_path = os.path.join(args.pred, truth["id"], "beats.txt")
        if not os.path.exists(beats_path):
            continue
        with open(beats_path) as f:
            predicted = [float(line) for line in f if line.strip()]
        grid = list(truth["beats"])
        if args.grid == "eighths":
            grid += [(a + b) / 2 for a, b in zip(grid, grid[1:])]
        grid.sort()
        offsets = []
        for t in predicted:
            nearest = min(grid, key=lambda g: abs(g - t))
            if abs(nearest - t) <= 0.07:
                offsets.append((t - nearest) * 1000)
        everything += offsets
        if offsets:
            print(f"{truth['id']}  matched {len(offsets):4d}/{len(predicted):4d}  median {statistics.median(offsets):+6.1f} ms"
                  f"  mean {statistics.mean(offsets):+6.1f} ms")
        else:
            print(f"{truth['id']}  no beat within 70 ms")
    if everything:
        print(f"all  median {statistics.median(everything):+.1f} ms  mean {statistics.mean(everything):+.1f} ms"
              f"  ({len(everything)} beats)")


if __name__ == "__main__":
    main()
