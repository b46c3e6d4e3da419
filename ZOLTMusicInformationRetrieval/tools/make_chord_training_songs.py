#!/usr/bin/python3
"""Makes songs with exact chord labels for training the chord recognisers, rendered
with FluidSynth. Run by hand (train_chord_models drives it); nothing in the build or
the tests runs it.

  /usr/bin/python3 make_chord_training_songs.py OUT --first K --count N [--jobs J]

Song k is made from its own random stream (numpy's PCG64 seeded with the seed
sequence [TAG, k]), so a song is the same whoever makes it and in whatever order, and
no song shares a stream with anything seeded by a plain integer. For every song:

  OUT/chords_NNNNNNN.<wav|flac|mp3>  the audio (44.1 or 48 kHz, stereo or mono)
  OUT/chords_NNNNNNN.chords.tsv      start, end, root (0 = C, -1 for no chord), quality
                                     (the recogniser's quality names), bass tone (the
                                     index of the bass in the quality's tone list)
  OUT/chords_NNNNNNN.lab             the same as chord-lab lines (mir_eval syntax)
  OUT/chords_NNNNNNN.json            tempo, metre, key, beats, tuning offset,
                                     SoundFont, programs and effects of the song

A song: 60-180 BPM in 4/4, 3/4 or 2/4; progressions in a key (functional harmony,
with sevenths, suspensions, sixths, secondary dominants and borrowed chords), runs of
ii-V-I with altered and diminished chords, or chords drawn at random from every
quality of the 14-quality vocabulary on every root; inversions (the bass instrument,
or the lowest voice without one, plays the labelled bass); one or two comping parts
of any General MIDI family (block chords, arpeggios, strums, Alberti figures, pads),
a bass in most songs, a melody with passing tones in some, a drum kit (eight GM kits)
in most; every pitched part detuned together by -50 ... +50 cents with pitch bend;
volume swells, pans, reverb and chorus; rendered with one of the three Debian GM
SoundFonts, then level changes, noise, a tone filter, now and then clipping, and
written as WAV, FLAC or MP3 (ffmpeg).

Labels: "N" before the first chord, in breaks and from the release of the last chord
on; power chords are labelled "5" (outside the vocabulary: the unknown label); add9 and
ninth chords keep their names (the vocabulary counts them as the chord they contain).
"""
import argparse
import warnings
import json
import math
import os
import subprocess
import sys
import tempfile
from multiprocessing import Pool

import numpy as np
from scipy.io import wavfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_synthetic_songs import TPQ, write_midi  # noqa: E402

# Mixed into every song's seed sequence: a stream of this tool never equals one
# seeded by a single integer (the development corpus and the other tools seed Python's
# Mersenne Twister with integers).
TAG = 0x43484F5244

SOUNDFONTS = [
    ("/usr/share/sounds/sf2/FluidR3_GM.sf2", 0.40),
    ("/usr/share/sounds/sf2/TimGM6mb.sf2", 0.30),
    ("/usr/share/sounds/sf3/MuseScore_General.sf3", 0.30),
]

NAMES = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]

# Quality name -> (semitones of the tones in the recogniser's interval order, lab
# shorthand, degree texts of the tones for inverted labels).
QUALITIES = {
    "major": ([0, 4, 7], "maj", ["1", "3", "5"]),
    "minor": ([0, 3, 7], "min", ["1", "b3", "5"]),
    "diminished": ([0, 3, 6], "dim", ["1", "b3", "b5"]),
    "augmented": ([0, 4, 8], "aug", ["1", "3", "#5"]),
    "minor6": ([0, 3, 7, 9], "min6", ["1", "b3", "5", "6"]),
    "major6": ([0, 4, 7, 9], "maj6", ["1", "3", "5", "6"]),
    "minor7": ([0, 3, 7, 10], "min7", ["1", "b3", "5", "b7"]),
    "minorMajor7": ([0, 3, 7, 11], "minmaj7", ["1", "b3", "5", "7"]),
    "major7": ([0, 4, 7, 11], "maj7", ["1", "3", "5", "7"]),
    "dominant7": ([0, 4, 7, 10], "7", ["1", "3", "5", "b7"]),
    "diminished7": ([0, 3, 6, 9], "dim7", ["1", "b3", "b5", "bb7"]),
    "halfDiminished7": ([0, 3, 6, 10], "hdim7", ["1", "b3", "b5", "b7"]),
    "sus2": ([0, 2, 7], "sus2", ["1", "2", "5"]),
    "sus4": ([0, 5, 7], "sus4", ["1", "4", "5"]),
    # Outside the vocabulary's 14: the unknown label, or the chord they contain.
    "power": ([0, 7], "5", ["1", "5"]),
    "add9": ([0, 4, 7, 14], "maj(9)", ["1", "3", "5", "9"]),
    "major9": ([0, 4, 7, 11, 14], "maj9", ["1", "3", "5", "7", "9"]),
    "minor9": ([0, 3, 7, 10, 14], "min9", ["1", "b3", "5", "b7", "9"]),
    "dominant9": ([0, 4, 7, 10, 14], "9", ["1", "3", "5", "b7", "9"]),
}
VOCABULARY = ["minor", "major", "diminished", "augmented", "minor6", "major6", "minor7", "minorMajor7", "major7",
              "dominant7", "diminished7", "halfDiminished7", "sus2", "sus4"]

# Drawn chords: every quality of the vocabulary often enough to be learnt.
RANDOM_QUALITY_WEIGHTS = {
    "major": 3.0, "minor": 3.0, "dominant7": 1.6, "minor7": 1.6, "major7": 1.4, "diminished": 1.0,
    "augmented": 1.0, "minor6": 0.9, "major6": 0.9, "minorMajor7": 0.9, "diminished7": 1.0,
    "halfDiminished7": 1.0, "sus2": 1.0, "sus4": 1.1, "power": 0.25, "add9": 0.25, "major9": 0.2,
    "minor9": 0.2, "dominant9": 0.2,
}

MAJOR_SCALE = [0, 2, 4, 5, 7, 9, 11]
MINOR_SCALE = [0, 2, 3, 5, 7, 8, 10]
# Diatonic triad and seventh qualities per degree.
MAJOR_DEGREES = [("major", "major7"), ("minor", "minor7"), ("minor", "minor7"), ("major", "major7"),
                 ("major", "dominant7"), ("minor", "minor7"), ("diminished", "halfDiminished7")]
MINOR_DEGREES = [("minor", "minor7"), ("diminished", "halfDiminished7"), ("major", "major7"), ("minor", "minor7"),
                 ("major", "dominant7"), ("major", "major7"), ("major", "dominant7")]
# Where functional progressions go next from each degree (weights over degrees 0-6).
NEXT_DEGREE = [
    [0.0, 1.0, 0.5, 2.0, 2.0, 1.5, 0.3],
    [0.3, 0.0, 0.2, 0.5, 2.5, 0.3, 0.6],
    [0.3, 0.3, 0.0, 1.0, 0.3, 2.0, 0.1],
    [1.5, 0.8, 0.2, 0.0, 2.0, 0.4, 0.3],
    [2.5, 0.3, 0.2, 0.6, 0.0, 1.2, 0.1],
    [0.5, 1.5, 0.3, 1.5, 1.0, 0.0, 0.1],
    [2.0, 0.2, 0.5, 0.2, 0.3, 0.5, 0.0],
]

COMP_PROGRAMS = list(range(0, 8)) + [8, 10, 11, 12, 13, 15] + list(range(16, 24)) + list(range(24, 32)) + \
    list(range(40, 56)) + [56, 57, 59, 60, 61, 62, 63] + [64, 65, 66, 68, 71, 73] + \
    [80, 81, 82, 87] + list(range(88, 96)) + [104, 105, 106, 107]
PAD_PROGRAMS = [48, 49, 50, 51, 52, 53, 19, 16, 89, 90, 91, 94, 95, 61]
BASS_PROGRAMS = [32, 33, 34, 35, 36, 37, 38, 39, 43, 42, 58, 70, 87]
LEAD_PROGRAMS = [40, 41, 56, 57, 60, 64, 65, 66, 68, 71, 72, 73, 74, 75, 78, 79, 80, 81, 82, 11, 12, 22, 24, 26, 0, 4]
DRUM_KITS = [0, 8, 16, 24, 25, 32, 40, 48]
GUITARS = set(range(24, 32)) | {104, 105, 106, 107}

KICK, SNARE, SIDE, CLOSED, PEDAL, OPEN, CRASH, RIDE, TOM_LO, TOM_MID, TOM_HI, TAMB, SHAKER = \
    36, 38, 37, 42, 44, 46, 49, 51, 45, 47, 50, 54, 70


def song_rng(index):
    return np.random.default_rng(np.random.SeedSequence([TAG, index]))


def choose(rng, items, weights=None):
    if weights is None:
        return items[int(rng.integers(len(items)))]
    p = np.asarray(weights, dtype=float)
    return items[int(rng.choice(len(items), p=p / p.sum()))]


class Chord:
    def __init__(self, root, quality, bass_tone=0):
        self.root, self.quality, self.bass_tone = root % 12, quality, bass_tone

    @property
    def tones(self):
        return QUALITIES[self.quality][0]

    @property
    def pitch_classes(self):
        return [(self.root + s) % 12 for s in self.tones]

    @property
    def bass(self):
        return (self.root + self.tones[self.bass_tone]) % 12

    def lab(self):
        _, short, degrees = QUALITIES[self.quality]
        text = f"{NAMES[self.root]}:{short}"
        if self.bass_tone:
            text += "/" + degrees[self.bass_tone]
        return text


# MARK: - Harmony

def invert(rng, chord, p_inversion):
    if rng.random() >= p_inversion or chord.quality in ("power",):
        return chord
    tones = len(QUALITIES[chord.quality][0])
    # Thirds and fifths in the bass far more than sevenths; ninths never.
    options = [1, 2, 3][: min(3, tones - 1)]
    weights = [0.5, 0.35, 0.15][: len(options)]
    if chord.quality in ("add9", "major9", "minor9", "dominant9"):
        options, weights = options[:2], weights[:2]
    return Chord(chord.root, chord.quality, choose(rng, options, weights))


def functional_progression(rng, tonic, minor, length, p7, p_sus, p_colour):
    scale = MINOR_SCALE if minor else MAJOR_SCALE
    degrees = MINOR_DEGREES if minor else MAJOR_DEGREES
    chords, degree = [], 0
    for i in range(length):
        if i > 0:
            degree = choose(rng, list(range(7)), NEXT_DEGREE[degree])
        root = (tonic + scale[degree]) % 12
        triad, seventh = degrees[degree]
        quality = seventh if rng.random() < p7 else triad
        r = rng.random()
        if degree == 4 and r < p_sus:
            quality = choose(rng, ["sus4", "sus2", "sus4"])
        elif degree in (0, 3) and r < p_sus * 0.5:
            quality = choose(rng, ["sus2", "sus4", "add9"])
        elif r < p_colour:
            # Colours: sixths, minor-major sevenths, augmented and diminished passing
            # chords, secondary dominants, borrowed chords, ninths.
            colour = rng.random()
            if quality in ("major", "major7") and colour < 0.35:
                quality = choose(rng, ["major6", "add9", "major9"])
            elif quality in ("minor", "minor7") and colour < 0.35:
                quality = choose(rng, ["minor6", "minorMajor7", "minor9"])
            elif colour < 0.55:
                # Secondary dominant of the next degree, or a diminished seventh onto it.
                target = (tonic + scale[choose(rng, [1, 3, 4, 5])]) % 12
                if rng.random() < 0.6:
                    root, quality = (target + 7) % 12, choose(rng, ["dominant7", "major", "dominant9"])
                else:
                    root, quality = (target - 1) % 12, choose(rng, ["diminished7", "diminished"])
            elif colour < 0.75:
                root, quality = choose(rng, [((tonic + 5) % 12, "minor"), ((tonic + 10) % 12, "major"),
                                             ((tonic + 8) % 12, "major"), ((tonic + 3) % 12, "major"),
                                             ((tonic + 5) % 12, "minor6")])
            elif colour < 0.9:
                quality = "augmented" if "major" in quality or quality == "dominant7" else "diminished"
            else:
                quality = choose(rng, ["halfDiminished7", "diminished7", "augmented"])
        chords.append(Chord(root, quality))
    return chords


def jazz_progression(rng, tonic, length):
    chords, key = [], tonic
    while len(chords) < length:
        minor = rng.random() < 0.35
        if minor:
            unit = [Chord(key + 2, "halfDiminished7"), Chord(key + 7, choose(rng, ["dominant7", "dominant9"])),
                    Chord(key, choose(rng, ["minor6", "minorMajor7", "minor7", "minor9", "minor"]))]
        else:
            unit = [Chord(key + 2, choose(rng, ["minor7", "minor9", "minor7"])),
                    Chord(key + 7, choose(rng, ["dominant7", "dominant9", "dominant7"])),
                    Chord(key, choose(rng, ["major7", "major6", "major9", "major7"]))]
        if rng.random() < 0.25:
            unit[1] = Chord(key + 1, "dominant7")  # tritone substitution
        if rng.random() < 0.3:
            unit.insert(choose(rng, [1, 2, 3]), Chord(key + choose(rng, [1, 3, 8, 11]), "diminished7"))
        if rng.random() < 0.2:
            unit.append(Chord(key + 9, choose(rng, ["dominant7", "minor7"])))
        chords.extend(unit)
        key = (key + choose(rng, [0, 5, 7, 2, 10, 3, 9])) % 12
    return chords[:length]


def random_progression(rng, length):
    names = list(RANDOM_QUALITY_WEIGHTS)
    weights = [RANDOM_QUALITY_WEIGHTS[n] for n in names]
    return [Chord(int(rng.integers(12)), choose(rng, names, weights)) for _ in range(length)]


def rock_progression(rng, tonic, minor, length):
    scale = MINOR_SCALE if minor else MAJOR_SCALE
    pool = [0, 3, 4, 5, 6, 2] if minor else [0, 3, 4, 5, 6]
    loop = [0] + [choose(rng, pool) for _ in range(3)]
    chords = []
    for i in range(length):
        degree = loop[i % 4]
        root = (tonic + (10 if degree == 6 and not minor else scale[degree])) % 12
        quality = "power" if rng.random() < 0.35 else ("minor" if (minor and degree in (0, 3)) or
                                                       (not minor and degree == 5) else "major")
        if rng.random() < 0.15:
            quality = choose(rng, ["sus4", "sus2", "add9"])
        chords.append(Chord(root, quality))
    return chords


# MARK: - Song

class Song:
    def __init__(self, index, seconds):
        rng = self.rng = song_rng(index)
        self.index = index
        self.id = f"chords_{index:07d}"
        self.bpm = float(rng.uniform(60, 180))
        self.beats_per_bar = choose(rng, [4, 3, 2], [0.7, 0.22, 0.08])
        self.tonic = int(rng.integers(12))
        self.minor = bool(rng.random() < 0.4)
        self.cents = float(rng.uniform(-50, 50)) if rng.random() < 0.8 else float(rng.normal(0, 4))
        self.cents = max(-50.0, min(50.0, self.cents))
        self.style = choose(rng, ["functional", "random", "jazz", "rock"], [0.42, 0.3, 0.15, 0.13])
        self.seconds = float(rng.uniform(0.6, 1.3) * seconds)
        self.tempo_us = round(60e6 / self.bpm)
        self.ticks_per_second = TPQ * 1e6 / self.tempo_us
        self.humanise = float(rng.choice([0.0, 0.004, 0.008, 0.015], p=[0.3, 0.3, 0.25, 0.15]))
        self.events = []
        self._order = 0

    def add(self, tick, data):
        self._order += 1
        self.events.append((max(0, int(round(tick))), self._order, bytes(data)))

    def jitter(self):
        return self.rng.normal(0, self.humanise) * self.ticks_per_second if self.humanise else 0.0

    def velocity(self, base, spread=10):
        return int(max(1, min(127, base + self.rng.integers(-spread, spread + 1))))

    def note(self, channel, tick, length, pitch, velocity):
        if not 0 <= pitch <= 127 or length <= 0:
            return
        self.add(tick, [0x90 | channel, pitch, velocity])
        self.add(tick + length, [0x80 | channel, pitch, 0])

    # Chords and their timing.
    def progression(self, count):
        rng = self.rng
        if self.style == "functional":
            p7 = float(rng.choice([0.0, 0.15, 0.35, 0.6]))
            return functional_progression(rng, self.tonic, self.minor, count, p7,
                                          float(rng.uniform(0, 0.3)), float(rng.uniform(0.05, 0.3)))
        if self.style == "jazz":
            return jazz_progression(rng, self.tonic, count)
        if self.style == "rock":
            return rock_progression(rng, self.tonic, self.minor, count)
        return random_progression(rng, count)

    def plan(self):
        rng = self.rng
        bar = self.beats_per_bar * TPQ
        # Chord lengths in beats, by the song's harmonic rhythm.
        rhythm = choose(rng, ["bar", "half", "two", "mixed", "beat"], [0.35, 0.2, 0.15, 0.25, 0.05])
        lead_in = float(rng.uniform(0.2, 3.0))
        self.first_tick = int(round(lead_in * self.ticks_per_second))
        total_ticks = int(self.seconds * self.ticks_per_second) - self.first_tick
        bars = max(4, total_ticks // bar)
        lengths = []
        for b in range(bars):
            if rhythm == "bar":
                lengths.append(bar)
            elif rhythm == "two":
                if b % 2 == 0:
                    lengths.append(2 * bar)
            elif rhythm == "half" and self.beats_per_bar % 2 == 0:
                lengths += [bar // 2, bar // 2]
            elif rhythm == "beat":
                lengths += [TPQ] * self.beats_per_bar if rng.random() < 0.5 else [bar]
            else:
                split = choose(rng, ["whole", "halves", "one-rest", "rest-one"], [0.5, 0.3, 0.1, 0.1])
                if split == "whole" or self.beats_per_bar < 3:
                    lengths.append(bar)
                elif split == "halves" and self.beats_per_bar == 4:
                    lengths += [2 * TPQ, 2 * TPQ]
                elif split == "one-rest":
                    lengths += [TPQ, bar - TPQ]
                else:
                    lengths += [bar - TPQ, TPQ]
        chords = self.progression(len(lengths))
        p_inversion = float(rng.choice([0.0, 0.1, 0.25, 0.45]))
        chords = [invert(rng, c, p_inversion) for c in chords]
        # Equal neighbours are one chord; a break of 1-2 bars of no chord now and then.
        segments, tick = [], self.first_tick
        for length, chord in zip(lengths, chords):
            if segments and segments[-1][2] is not None and segments[-1][2].lab() == chord.lab():
                segments[-1][1] += length
            else:
                segments.append([tick, tick + length, chord])
            tick += length
        if rng.random() < 0.15 and len(segments) > 6:
            at = int(rng.integers(2, len(segments) - 2))
            start = segments[at][0]
            span = bar * int(rng.integers(1, 3))
            segments.insert(at, [start, start + span, None])
            for s in segments[at + 1:]:
                s[0] += span
                s[1] += span
            self.break_drums = bool(rng.random() < 0.6)
        # Anticipated changes: the chord comes an eighth early.
        for i in range(1, len(segments)):
            if rng.random() < 0.08 and segments[i][2] is not None and segments[i - 1][2] is not None \
                    and segments[i - 1][1] - segments[i - 1][0] > TPQ:
                segments[i - 1][1] -= TPQ // 2
                segments[i][0] -= TPQ // 2
        self.segments = segments
        self.end_tick = segments[-1][1]

    # MARK: - Parts

    def setup_channel(self, channel, program, volume, pan, reverb, chorus, bend=True):
        self.add(0, [0xC0 | channel, program])
        self.add(0, [0xB0 | channel, 7, volume])
        self.add(0, [0xB0 | channel, 10, pan])
        self.add(0, [0xB0 | channel, 91, reverb])
        self.add(0, [0xB0 | channel, 93, chorus])
        if bend:
            # Bend range 2 semitones, then the song's detuning.
            for cc, value in ((101, 0), (100, 0), (6, 2), (38, 0), (101, 127), (100, 127)):
                self.add(0, [0xB0 | channel, cc, value])
            value = max(0, min(16383, 8192 + round(self.cents / 200.0 * 8192)))
            self.add(0, [0xE0 | channel, value & 0x7F, value >> 7])

    def swell(self, channel, depth):
        """Expression that wanders slowly over the song (volume changes within parts)."""
        rng, level, tick = self.rng, 127 - depth / 2, 0
        while tick < self.end_tick + 4 * TPQ:
            level = float(np.clip(level + rng.normal(0, depth / 4), 127 - depth, 127))
            self.add(tick, [0xB0 | channel, 11, int(level)])
            tick += TPQ

    def voicing(self, chord, low, high, bass_lowest):
        rng = self.rng
        tones = list(chord.tones)
        if len(tones) >= 4 and chord.quality not in ("add9",) and rng.random() < 0.3:
            tones = [t for t in tones if t != 7] or tones  # fifth left out
        style = choose(rng, ["close", "open", "spread", "doubled"], [0.45, 0.2, 0.15, 0.2])
        base = low + (chord.root - low) % 12
        pitches = []
        if style == "close":
            rotation = int(rng.integers(len(tones)))
            rotated = tones[rotation:] + [t + 12 for t in tones[:rotation]]
            pitches = [base + t for t in rotated]
        elif style == "open":
            pitches = [base + t + (12 if i % 2 else 0) for i, t in enumerate(tones)]
        elif style == "spread":
            pitches = [base] + [base + 12 + t for t in tones[1:]]
        else:
            pitches = [base + t for t in tones] + [base + 12]
        if bass_lowest:
            bass = low + (chord.bass - low) % 12
            pitches = [p + 12 if p < bass + 1 and p != bass else p for p in pitches]
            pitches = [bass] + [p for p in pitches if p != bass]
        while max(pitches) > high and min(pitches) - 12 >= low - 5 and not bass_lowest:
            pitches = [p - 12 for p in pitches]
        return sorted(set(p for p in pitches if 0 < p < 128))

    def comp(self, channel, program, pattern, low, high, bass_lowest, base_velocity):
        rng = self.rng
        guitar = program in GUITARS
        for start, end, chord in self.segments:
            if chord is None:
                continue
            pitches = self.voicing(chord, low, high, bass_lowest)
            length = end - start
            if pattern == "sustain":
                self.chord_hit(channel, start, length - 10, pitches, base_velocity, 0)
            elif pattern in ("quarters", "eighths", "offbeats", "syncopated"):
                step = TPQ if pattern == "quarters" else TPQ // 2
                for t in range(0, length, step):
                    if pattern == "offbeats" and (t // step) % 2 == 0:
                        continue
                    if pattern == "syncopated" and rng.random() < 0.35:
                        continue
                    hold = step - 30 if rng.random() < 0.7 else min(2 * step, length - t) - 30
                    self.chord_hit(channel, start + t, hold, pitches, base_velocity,
                                   int(rng.integers(4, 20)) if guitar else 0, downward=(t // step) % 2 == 1)
            elif pattern in ("arpeggio", "alberti"):
                step = TPQ // 2 if rng.random() < 0.7 or self.bpm > 140 else TPQ // 4
                order = pitches + pitches[-2:0:-1] if pattern == "arpeggio" else \
                    [pitches[0], pitches[-1], pitches[len(pitches) // 2], pitches[-1]]
                for k, t in enumerate(range(0, length, step)):
                    ring = min(step * int(rng.integers(1, 4)), length - t)
                    self.note(channel, start + t + self.jitter(), ring - 10, order[k % len(order)],
                              self.velocity(base_velocity - (0 if k % 4 == 0 else 8)))
            else:  # strum: down on the beat, up on the "and"
                for t in range(0, length, TPQ // 2):
                    if (t // (TPQ // 2)) % 2 == 1 and rng.random() < 0.4:
                        continue
                    self.chord_hit(channel, start + t, TPQ // 2 - 10 if t + TPQ // 2 < length else TPQ // 2 - 30,
                                   pitches, base_velocity, int(rng.integers(8, 30)),
                                   downward=(t // (TPQ // 2)) % 2 == 1)

    def chord_hit(self, channel, tick, length, pitches, base_velocity, spread_ms, downward=False):
        order = pitches[::-1] if downward else pitches
        spread = spread_ms / 1000.0 * self.ticks_per_second
        t0 = tick + self.jitter()
        for i, p in enumerate(order):
            self.note(channel, t0 + i * spread, max(20, length - i * spread), p, self.velocity(base_velocity))

    def bass_part(self, channel, pattern, base_velocity):
        rng = self.rng
        for start, end, chord in self.segments:
            if chord is None:
                continue
            bass = 28 + (chord.bass - 28) % 12
            if bass < 33 and rng.random() < 0.5:
                bass += 12
            length = end - start
            if pattern == "whole":
                self.note(channel, start + self.jitter(), length - 20, bass, self.velocity(base_velocity))
            elif pattern == "pulse":
                for t in range(0, length, TPQ // 2):
                    self.note(channel, start + t + self.jitter(), TPQ // 2 - 40, bass, self.velocity(base_velocity))
            elif pattern == "two":
                fifth = bass + (7 if chord.bass == chord.root and 7 in chord.tones else 12)
                for k, t in enumerate(range(0, length, 2 * TPQ if self.beats_per_bar != 3 else TPQ)):
                    pitch = bass if k % 2 == 0 else fifth
                    self.note(channel, start + t + self.jitter(), min(2 * TPQ, length - t) - 30, pitch,
                              self.velocity(base_velocity))
            else:  # walking: chord tones, a chromatic approach on the last beat now and then
                tones = [bass + (pc - chord.bass) % 12 for pc in chord.pitch_classes]
                for k, t in enumerate(range(0, length, TPQ)):
                    pitch = bass if k == 0 else choose(rng, tones + [bass + 12])
                    if t + TPQ >= length and rng.random() < 0.4:
                        pitch = bass + choose(rng, [-1, 1, 11, 13])
                    self.note(channel, start + t + self.jitter(), TPQ - 30, pitch, self.velocity(base_velocity))

    def melody(self, channel, base_velocity):
        rng = self.rng
        scale = [(self.tonic + s) % 12 for s in (MINOR_SCALE if self.minor else MAJOR_SCALE)]
        pitch = 67 + int(rng.integers(-3, 6))
        for start, end, chord in self.segments:
            if chord is None:
                continue
            t = start
            while t < end:
                step = choose(rng, [TPQ // 2, TPQ, 2 * TPQ, TPQ // 4], [0.4, 0.35, 0.15, 0.1])
                if rng.random() < 0.2:
                    t += step
                    continue
                strong = (t - self.first_tick) % TPQ == 0
                pool = chord.pitch_classes if strong or rng.random() < 0.6 else scale
                candidates = [p for p in range(pitch - 5, pitch + 6) if p % 12 in pool and 58 <= p <= 88]
                if candidates:
                    pitch = choose(rng, candidates)
                    self.note(channel, t + self.jitter(), min(step, end - t) - 20, pitch, self.velocity(base_velocity))
                t += step

    def drums(self, kit, base_velocity):
        rng = self.rng
        self.add(0, [0xC9, kit])
        self.add(0, [0xB9, 7, int(rng.integers(70, 127))])
        self.add(0, [0xB9, 91, int(rng.integers(0, 70))])
        bpb = self.beats_per_bar
        hats = choose(rng, [8, 4, 16], [0.6, 0.25, 0.15]) if self.bpm < 150 else choose(rng, [8, 4])
        cymbal = choose(rng, [CLOSED, CLOSED, RIDE, PEDAL, SHAKER, TAMB])
        feel = choose(rng, ["rock", "half", "disco", "sparse"], [0.5, 0.2, 0.15, 0.15])
        count_in = rng.random() < 0.3
        start_tick = self.first_tick - (bpb * TPQ if count_in else 0)
        bar = bpb * TPQ
        breaks = [(s, e) for s, e, c in self.segments if c is None]
        drums_in_breaks = getattr(self, "break_drums", False)
        bar_index = 0
        for bar_tick in range(max(0, start_tick), self.end_tick, bar):
            silent = any(s <= bar_tick < e for s, e in breaks) and not drums_in_breaks
            if silent:
                bar_index += 1
                continue
            if bar_tick < self.first_tick:  # count-in: sticks or hats
                for b in range(bpb):
                    self.note(9, bar_tick + b * TPQ, 60, choose(rng, [SIDE, CLOSED, PEDAL]), self.velocity(90))
                continue
            fill = bar_index % 8 == 7 and rng.random() < 0.5
            if bar_index % 8 == 0 and rng.random() < 0.7:
                self.note(9, bar_tick, 200, CRASH, self.velocity(base_velocity + 5))
            for b in range(bpb):
                t = bar_tick + b * TPQ
                kick = b == 0 or (bpb == 4 and b == 2 and feel != "half") or feel == "disco"
                snare = (bpb == 4 and b in ((2,) if feel == "half" else (1, 3))) or (bpb == 3 and b in (1, 2)) \
                    or (bpb == 2 and b == 1)
                if feel == "sparse":
                    kick, snare = b == 0, b == bpb - 1 and rng.random() < 0.5
                if kick:
                    self.note(9, t + self.jitter(), 100, KICK, self.velocity(base_velocity + 10))
                if rng.random() < 0.15:
                    self.note(9, t + TPQ // 2 + self.jitter(), 100, KICK, self.velocity(base_velocity - 5))
                if fill and b >= bpb - 2:
                    for k in range(4):
                        self.note(9, t + k * TPQ // 4, 80, choose(rng, [SNARE, TOM_LO, TOM_MID, TOM_HI]),
                                  self.velocity(base_velocity))
                    continue
                if snare:
                    self.note(9, t + self.jitter(), 100, SNARE, self.velocity(base_velocity + 5))
                for k in range(hats // 4):
                    th = t + k * TPQ * 4 // hats
                    instrument = OPEN if (feel == "disco" and k == hats // 8) else cymbal
                    self.note(9, th + self.jitter(), 60, instrument, self.velocity(base_velocity - (0 if k == 0 else 15)))
            bar_index += 1

    def compose(self):
        rng = self.rng
        self.plan()
        has_bass = rng.random() < 0.85
        comp_program = choose(rng, COMP_PROGRAMS)
        comp_pattern = choose(rng, ["sustain", "quarters", "eighths", "offbeats", "syncopated", "arpeggio",
                                    "alberti", "strum"],
                              [0.2, 0.15, 0.12, 0.08, 0.1, 0.15, 0.05, 0.15])
        if comp_program in GUITARS and rng.random() < 0.6:
            comp_pattern = "strum"
        self.parts = {"comp": [comp_program, comp_pattern]}

        def pan():
            return int(np.clip(rng.normal(64, 25), 0, 127))

        self.setup_channel(0, comp_program, int(rng.integers(80, 127)), pan(), int(rng.integers(0, 90)),
                           int(rng.integers(0, 60)))
        self.comp(0, comp_program, comp_pattern, 48 if has_bass else 40, 80, not has_bass, int(rng.integers(60, 100)))
        if rng.random() < 0.5:
            self.swell(0, float(rng.uniform(10, 60)))
        if rng.random() < 0.4:
            program = choose(rng, PAD_PROGRAMS + COMP_PROGRAMS)
            pattern = choose(rng, ["sustain", "arpeggio", "quarters", "strum"], [0.55, 0.2, 0.15, 0.1])
            self.parts["comp2"] = [program, pattern]
            self.setup_channel(1, program, int(rng.integers(55, 115)), pan(), int(rng.integers(0, 110)),
                               int(rng.integers(0, 90)))
            self.comp(1, program, pattern, 55, 86, False, int(rng.integers(45, 90)))
            if rng.random() < 0.5:
                self.swell(1, float(rng.uniform(10, 60)))
        if has_bass:
            program = choose(rng, BASS_PROGRAMS)
            pattern = choose(rng, ["whole", "pulse", "two", "walking"], [0.3, 0.25, 0.3, 0.15])
            self.parts["bass"] = [program, pattern]
            self.setup_channel(2, program, int(rng.integers(80, 127)), int(rng.integers(50, 78)),
                               int(rng.integers(0, 50)), 0)
            self.bass_part(2, pattern, int(rng.integers(70, 110)))
        if rng.random() < 0.35:
            program = choose(rng, LEAD_PROGRAMS)
            self.parts["melody"] = [program]
            self.setup_channel(3, program, int(rng.integers(60, 120)), pan(), int(rng.integers(0, 90)),
                               int(rng.integers(0, 60)))
            self.melody(3, int(rng.integers(60, 105)))
        if rng.random() < 0.75:
            kit = choose(rng, DRUM_KITS)
            self.parts["drums"] = [kit]
            self.drums(kit, int(rng.integers(60, 105)))
        # The last chord is released at its end; the file runs on for the tails.
        self.tail = float(rng.uniform(1.0, 3.0))
        self.add(self.end_tick + self.tail * self.ticks_per_second, [0xB0 | 15, 121, 0])

    def truth(self):
        to_s = 1.0 / self.ticks_per_second
        rows, t = [], 0.0
        for start, end, chord in self.segments:
            if start * to_s > t:
                rows.append([t, start * to_s, None])
            rows.append([start * to_s, end * to_s, chord])
            t = end * to_s
        rows.append([t, (self.end_tick + self.tail * self.ticks_per_second) * to_s, None])
        return rows


# MARK: - Rendering

def render(song, folder):
    rng = song.rng
    sf = choose(rng, [s for s, _ in SOUNDFONTS], [w for _, w in SOUNDFONTS])
    rate = choose(rng, [44100, 48000], [0.75, 0.25])
    reverb = rng.random() < 0.7
    chorus = rng.random() < 0.4
    with tempfile.TemporaryDirectory(dir=folder) as tmp:
        mid = os.path.join(tmp, "song.mid")
        wav = os.path.join(tmp, "song.wav")
        write_midi(mid, song.events, song.tempo_us)
        command = ["fluidsynth", "-ni", "-q", "-r", str(rate), "-O", "float", "-T", "wav", "-F", wav,
                   "-R", "1" if reverb else "0", "-C", "1" if chorus else "0", "-g", "0.5",
                   "-o", f"synth.reverb.room-size={rng.uniform(0.1, 0.9):.2f}",
                   "-o", f"synth.reverb.level={rng.uniform(0.3, 1.0):.2f}",
                   "-o", "synth.polyphony=512", sf, mid]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # FluidSynth's LIST chunk
            rate, audio = wavfile.read(wav)
    audio = audio.astype(np.float64)
    if audio.ndim == 1:
        audio = audio[:, None]
    effects = {"soundfont": os.path.basename(sf), "rate": rate, "reverb": reverb, "chorus": chorus}
    audio = post_process(rng, audio, rate, effects)
    fmt = choose(rng, ["wav", "flac", "mp3"], [0.5, 0.25, 0.25])
    path = os.path.join(folder, f"{song.id}.{fmt}")
    effects["format"] = fmt
    pcm = np.clip(audio * 32767.0, -32768, 32767).astype(np.int16)
    if fmt == "wav":
        wavfile.write(path, rate, pcm)
    else:
        with tempfile.NamedTemporaryFile(suffix=".wav", dir=folder) as raw:
            wavfile.write(raw.name, rate, pcm)
            codec = ["-c:a", "flac"] if fmt == "flac" else ["-c:a", "libmp3lame", "-b:a",
                                                            f"{choose(rng, [128, 160, 192, 256])}k"]
            subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", raw.name] + codec + [path],
                           check=True)
    return path, effects


def post_process(rng, audio, rate, effects):
    n = audio.shape[0]
    # A tone filter: a gentle low-pass or high-pass (one-pole, run forwards).
    tone = choose(rng, ["none", "dark", "thin"], [0.7, 0.15, 0.15])
    if tone != "none":
        cutoff = rng.uniform(1500, 5000) if tone == "dark" else rng.uniform(80, 300)
        a = math.exp(-2 * math.pi * cutoff / rate)
        from scipy.signal import lfilter
        low = lfilter([1 - a], [1, -a], audio, axis=0)
        audio = low if tone == "dark" else audio - low
    effects["tone"] = tone
    # Level: the loudest sample at -30 ... -0.5 dBFS, then slow swells of up to 10 dB.
    peak = np.max(np.abs(audio)) or 1.0
    level_db = float(rng.uniform(-30, -0.5))
    audio = audio * (10 ** (level_db / 20) / peak)
    if rng.random() < 0.4:
        depth = rng.uniform(2, 10)
        period = rng.uniform(4, 20) * rate
        phase = rng.uniform(0, 2 * math.pi)
        gain_db = depth * 0.5 * (np.sin(2 * math.pi * np.arange(n) / period + phase) - 1)
        audio = audio * (10 ** (gain_db / 20))[:, None]
        effects["swell_db"] = float(depth)
    # Noise: white, pink or brown, 15-60 dB below the music's RMS.
    if rng.random() < 0.5:
        kind = choose(rng, ["white", "pink", "brown"])
        noise = rng.standard_normal(audio.shape)
        if kind == "pink":
            from scipy.signal import lfilter
            noise = lfilter([0.049922035, -0.095993537, 0.050612699, -0.004408786],
                            [1, -2.494956002, 2.017265875, -0.522189400], noise, axis=0)
        elif kind == "brown":
            noise = np.cumsum(noise, axis=0)
            noise -= np.linspace(noise[0], noise[-1], n)
        rms = np.sqrt(np.mean(audio ** 2)) or 1e-6
        snr = float(rng.uniform(15, 60))
        audio = audio + noise * (rms / (np.sqrt(np.mean(noise ** 2)) or 1.0)) * 10 ** (-snr / 20)
        effects["noise"] = [kind, snr]
    if rng.random() < 0.08:
        drive = rng.uniform(2, 8)
        audio = np.tanh(audio * drive / (np.max(np.abs(audio)) or 1.0)) * 0.9
        effects["clipped"] = float(drive)
    if audio.shape[1] == 2 and rng.random() < 0.1:
        audio = audio.mean(axis=1, keepdims=True)
    return audio


def make(args):
    index, folder, seconds = args
    song = Song(index, seconds)
    song.compose()
    path, effects = render(song, folder)
    rows = song.truth()
    with open(os.path.join(folder, song.id + ".lab"), "w") as f:
        for start, end, chord in rows:
            f.write(f"{start:.6f}\t{end:.6f}\t{chord.lab() if chord else 'N'}\n")
    with open(os.path.join(folder, song.id + ".chords.tsv"), "w") as f:
        for start, end, chord in rows:
            if chord is None:
                f.write(f"{start:.6f}\t{end:.6f}\t-1\tnone\t0\n")
            else:
                f.write(f"{start:.6f}\t{end:.6f}\t{chord.root}\t{chord.quality}\t{chord.bass_tone}\n")
    to_s = 1.0 / song.ticks_per_second
    beats = [t * to_s for t in range(song.first_tick, song.end_tick, TPQ)]
    meta = {"id": song.id, "index": index, "tempo_bpm": 60e6 / song.tempo_us,
            "time_signature": f"{song.beats_per_bar}/4",
            "key": f"{NAMES[song.tonic]} {'minor' if song.minor else 'major'}", "style": song.style,
            "tuning_cents": song.cents, "beats": beats, "downbeats": beats[::song.beats_per_bar],
            "parts": song.parts, "audio": os.path.basename(path), "effects": effects}
    with open(os.path.join(folder, song.id + ".json"), "w") as f:
        json.dump(meta, f, indent=1)
    return song.id


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--first", type=int, required=True, help="index of the first song")
    parser.add_argument("--count", type=int, default=10)
    parser.add_argument("--seconds", type=float, default=60.0, help="typical length (0.6-1.3 times this)")
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    work = [(i, args.out, args.seconds) for i in range(args.first, args.first + args.count)]
    with Pool(args.jobs) as pool:
        for song_id in pool.imap_unordered(make, work):
            print(song_id, flush=True)


if __name__ == "__main__":
    main()
