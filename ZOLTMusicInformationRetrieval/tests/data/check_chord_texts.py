#!/usr/bin/python3
"""Checks the chord texts we print with mir_eval (Debian python3-mir-eval).

  check_chord_texts.py labels LISTING
      LISTING: lines "text<TAB>root<TAB>bitmap<TAB>bass" with the root's semitone (-1
      for none), twelve 0/1 tones relative to the root (or -1 for an unknown chord) and
      the bass relative to the root. Each text must parse and mean exactly that.
  check_chord_texts.py labs FILE...
      Each chord-lab file must load, with intervals mir_eval accepts and labels that
      parse.

Prints "ok N" (N texts or files checked), or one line per problem and exits with 1.
"""
import sys

import mir_eval


def check_labels(path):
    problems, count = [], 0
    with open(path, encoding="utf-8") as listing:
        for line in listing:
            text, root, bitmap, bass = line.rstrip("\n").split("\t")
            count += 1
            try:
                got_root, got_bitmap, got_bass = mir_eval.chord.encode(text)
            except Exception as error:  # mir_eval raises InvalidChordException and others
                problems.append(f"{text}: {error}")
                continue
            want_bitmap = [-1] * 12 if bitmap == "-1" else [int(b) for b in bitmap]
            got = (int(got_root), [int(b) for b in got_bitmap], int(got_bass))
            want = (int(root), want_bitmap, int(bass))
            if got != want:
                problems.append(f"{text}: mir_eval reads {got}, we meant {want}")
    return problems, count


def check_labs(paths):
    problems = []
    for path in paths:
        try:
            intervals, labels = mir_eval.io.load_labeled_intervals(path)
            mir_eval.util.validate_intervals(intervals)
            for label in labels:
                mir_eval.chord.encode(label)
        except Exception as error:
            problems.append(f"{path}: {error}")
    return problems, len(paths)


def main():
    mode, arguments = sys.argv[1], sys.argv[2:]
    problems, count = check_labels(arguments[0]) if mode == "labels" else check_labs(arguments)
    for problem in problems:
        print(problem)
    if problems:
        sys.exit(1)
    print(f"ok {count}")


main()
