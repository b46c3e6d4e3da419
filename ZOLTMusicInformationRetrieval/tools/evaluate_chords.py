#!/usr/bin/python3
"""Runs the application's chord analysis over a folder of audio files with chord-lab
truth and prints mir_eval's scores. Run by hand; nothing in the build or the tests runs
it.

  /usr/bin/python3 evaluate_chords.py FOLDER [--analyser PATH] [--task chords]
                                             [--predictions DIR] [--per-song] [--json F]

FOLDER holds audio files (.wav .flac .mp3 .m4a .aiff .aif) and, beside each,
"<name>.lab" ("start end label" lines in mir_eval syntax). The analysis runs through
ZOLTMusicInformationRetrievalAnalyseFolder (--task picks its chord task; the default
is the application's chord analysis, the network's, with --weights for another weights
directory than the shipped one) into --predictions (a temporary folder unless
given), which then holds "<name>/chords.lab". With --predictions of a finished run and
--no-run, only the scores are computed.

Scores: mir_eval.chord root, majmin and sevenths as weighted chord-symbol recall
(the durations summed over the whole set, so long songs weigh more), and the mean of
mir_eval.chord.seg over the songs (the directional Hamming measure of the
segmentations). The part of a song that the truth labels "X" is left out of
the recall, as mir_eval does; a song without predictions counts as all wrong.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

import mir_eval
import numpy as np

AUDIO = (".wav", ".flac", ".mp3", ".m4a", ".aiff", ".aif")
HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_ANALYSER = os.path.join(HERE, "..", "..", "build", "bin", "ZOLTMusicInformationRetrievalAnalyseFolder")
METRICS = ("root", "majmin", "sevenths")


def read_lab(path):
    intervals, labels = mir_eval.io.load_labeled_intervals(path)
    return intervals, labels


def song_scores(truth_path, prediction_path):
    ref_intervals, ref_labels = read_lab(truth_path)
    if prediction_path is None or not os.path.exists(prediction_path):
        est_intervals = np.array([[ref_intervals[0, 0], ref_intervals[-1, 1]]])
        est_labels = ["X_missing"]
        missing = True
    else:
        est_intervals, est_labels = read_lab(prediction_path)
        missing = False
    # The prediction is cut or stretched (with "N") to the truth's span, as mir_eval asks.
    est_intervals, est_labels = mir_eval.util.adjust_intervals(
        est_intervals, est_labels, ref_intervals.min(), ref_intervals.max(), mir_eval.chord.NO_CHORD,
        mir_eval.chord.NO_CHORD)
    intervals, ref, est = mir_eval.util.merge_labeled_intervals(ref_intervals, ref_labels, est_intervals,
                                                                est_labels)
    durations = mir_eval.util.intervals_to_durations(intervals)
    result = {"duration": float(np.sum(durations)), "missing": missing}
    for metric in METRICS:
        if missing:
            comparison = np.zeros(len(ref))
            for i, label in enumerate(ref):
                if label == "X":
                    comparison[i] = -1
        else:
            comparison = getattr(mir_eval.chord, metric)(ref, est)
        valid = comparison >= 0
        result[metric] = [float(np.sum(durations[valid] * comparison[valid])), float(np.sum(durations[valid]))]
    result["seg"] = 0.0 if missing else float(mir_eval.chord.seg(ref_intervals, est_intervals))
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder")
    parser.add_argument("--analyser", default=DEFAULT_ANALYSER)
    parser.add_argument("--task", default="networkchords", help="the analyser's chord task (its --only value)")
    parser.add_argument("--weights", help="the chord network's weights directory (the analyser's default if absent)")
    parser.add_argument("--predictions", help="where the analysis writes (kept); a temporary folder if absent")
    parser.add_argument("--no-run", action="store_true", help="score the predictions already there")
    parser.add_argument("--per-song", action="store_true")
    parser.add_argument("--json", help="write the scores to this file")
    args = parser.parse_args()

    songs = sorted(os.path.splitext(f)[0] for f in os.listdir(args.folder)
                   if f.lower().endswith(AUDIO) and os.path.exists(os.path.join(args.folder, os.path.splitext(f)[0] + ".lab")))
    if not songs:
        sys.exit(f"no audio files with .lab truth in {args.folder}")
    temporary = None
    predictions = args.predictions
    if predictions is None:
        temporary = tempfile.TemporaryDirectory()
        predictions = temporary.name
    if not args.no_run:
        os.makedirs(predictions, exist_ok=True)
        command = [args.analyser, args.folder, predictions, "--only", args.task]
        if args.weights:
            command += ["--weights", args.weights]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)

    totals = {m: [0.0, 0.0] for m in METRICS}
    per_song = {}
    for song in songs:
        scores = song_scores(os.path.join(args.folder, song + ".lab"), os.path.join(predictions, song, "chords.lab"))
        per_song[song] = scores
        for m in METRICS:
            totals[m][0] += scores[m][0]
            totals[m][1] += scores[m][1]
    summary = {m: (totals[m][0] / totals[m][1] if totals[m][1] else 0.0) for m in METRICS}
    summary["seg"] = float(np.mean([s["seg"] for s in per_song.values()]))
    summary["songs"] = len(songs)
    summary["missing"] = sum(1 for s in per_song.values() if s["missing"])

    if args.per_song:
        print(f"{'song':24s} {'root':>6s} {'majmin':>6s} {'7ths':>6s} {'seg':>6s}")
        for song, s in per_song.items():
            cells = [s[m][0] / s[m][1] if s[m][1] else 0.0 for m in METRICS] + [s["seg"]]
            print(f"{song:24s} " + " ".join(f"{c:6.3f}" for c in cells) + ("  (no prediction)" if s["missing"] else ""))
    print(f"{summary['songs']} songs ({summary['missing']} without prediction): root {summary['root']:.4f}  "
          f"majmin {summary['majmin']:.4f}  sevenths {summary['sevenths']:.4f}  segmentation {summary['seg']:.4f}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"summary": summary, "songs": per_song}, f, indent=1)
    if temporary:
        temporary.cleanup()


if __name__ == "__main__":
    main()
