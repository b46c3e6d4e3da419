#!/usr/bin/python3
"""Writes the seeds of ZOLTMusicInformationRetrievalBeatFuzzer: onset envelopes as
little-endian floats (click tracks at 120 and 172 BPM, noise, a single onset), a run of
special values (NaN, infinities, huge and tiny numbers), and a beat activation whose beats
slip from one level to another and one whose first bars are faint (beat, downbeat and
compound values a frame)."""
import os
import random
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "ZOLTMusicInformationRetrievalBeatFuzzer")


def clicks(period, count, first=10):
    e = [0.0] * count
    f = first
    while f < count:
        i = int(round(f))
        e[i] = 1.0
        for k in range(i + 1, min(count, i + 40)):
            e[k] = e[k - 1] - 0.01 if k > i + 1 else -0.01
        f += period
    return e


def slipping_activation():
    """Beats every 20 frames for 25 beats, then every 30 (3:2) to the end, at 62.5 a second."""
    frames = 1666
    beats = list(range(10, 490, 20)) + list(range(490, frames - 6, 30))
    values = []
    for f in range(frames):
        a = 0.9 if f in beats else 0.01
        values += [a, a / 3 if f in beats[::3] else 0.0, 0.1]
    return values


def faint_start_activation():
    """Faint beats every 31 frames for 16 beats, then the same pulse at full strength."""
    frames = 1666
    beats = list(range(10, frames - 6, 31))
    values = []
    for f in range(frames):
        a = (0.3 if f < 500 else 0.9) if f in beats else 0.01
        values += [a, a / 3 if f in beats[::4] else 0.0, 0.1]
    return values


def write(name, values):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(struct.pack("<%df" % len(values), *values))


os.makedirs(HERE, exist_ok=True)
write("clicks-120bpm", clicks(125, 2500))
write("clicks-172bpm", clicks(87.2, 1500))
generator = random.Random(3)
write("noise", [generator.random() for _ in range(800)])
write("single-onset", [0.0] * 300 + [1.0] + [0.0] * 299)
write("special-values", [1.0, float("nan"), float("inf"), -float("inf"), 0.0, -1e30, 1e30, 1e-5] * 10)
write("activation-slipping-3-2", slipping_activation())
write("activation-faint-start", faint_start_activation())
