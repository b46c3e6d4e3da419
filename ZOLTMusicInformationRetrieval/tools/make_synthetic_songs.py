#!/usr/bin/python3
"""Makes short band songs with known beats, tempo, key, tuning and chords, rendered
with FluidSynth, for measuring the analyses by hand (never by the tests).

  /usr/bin/python3 make_synthetic_songs.py OUT [--count N] [--seed S] [--seconds T]

OUT/syn_NNN.wav is the audio (44.1 kHz stereo) and OUT/syn_NNN.json the truth, in the
fields the corpus scorer reads (`eval.py --truth OUT`): tempo_bpm, beats, downbeats,
key ("Eb minor"), tuning_hz and chords ([start, end, label] in mir_eval syntax).

Each song: a tempo of 66-170 BPM, 4/4 or 3/4, one of 24 keys, diatonic four-bar
progressions, a drum kit (in most songs) with hi-hats in eighths or quarters, a bass
on the roots, comping on piano, guitar, organ or strings, some humanised, a third of
them tuned 5-35 cents away from 440 Hz by pitch bend. The SoundFont's own sample
tuning is not corrected, so tuning_hz is only as exact as its samples.
"""
import argparse
import json
import os
import random
import struct
import subprocess

SF2 = os.environ.get("SYNTHETIC_SF2", "/usr/share/sounds/sf2/FluidR3_GM.sf2")
RATE = 44100
TPQ = 480
NAMES = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]
MAJOR = [0, 2, 4, 5, 7, 9, 11]
MINOR = [0, 2, 3, 5, 7, 8, 10]


def var_len(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def write_midi(path, events, tempo_us):
    """events: (tick, order, bytes); one track of format 0."""
    track = b"\x00\xff\x51\x03" + tempo_us.to_bytes(3, "big")
    last = 0
    for tick, _, data in sorted(events, key=lambda e: (e[0], e[1])):
        track += var_len(tick - last) + data
        last = tick
    track += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TPQ))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def chord_of(key_tonic, minor, degree):
    """Root pitch class and quality of a diatonic triad (minor keys use a major V)."""
    scale = MINOR if minor else MAJOR
    root = scale[degree % 7]
    third = scale[(degree + 2) % 7] - root
    fifth = scale[(degree + 4) % 7] - root
    third %= 12
    fifth %= 12
    if minor and degree == 4:
        third = 4
    quality = {(4, 7): "maj", (3, 7): "min", (3, 6): "dim"}.get((third, fifth), "maj")
    return (key_tonic + root) % 12, quality


def make_song(index, rng, seconds):
    bpm = rng.uniform(66, 170)
    beats_per_bar = rng.choice([4, 4, 4, 3])
    tonic = rng.randrange(12)
    minor = rng.random() < 0.5
    cents = 0.0 if rng.random() < 0.67 else rng.choice([-1, 1]) * rng.uniform(5, 35)
    drums = rng.random() < 0.85
    eighth_hats = rng.random() < 0.6
    humanise = rng.random() < 0.4
    comp_program = rng.choice([0, 0, 4, 25, 16, 48])
    comp_style = rng.choice(["sustain", "quarters", "eighths"])
    lead_in = rng.uniform(0.4, 1.6)

    sec_per_beat = 60.0 / bpm
    ticks_per_second = TPQ / sec_per_beat
    bars = max(4, int((seconds - lead_in) / (sec_per_beat * beats_per_bar)))
    bars -= bars % 4
    first = round(lead_in * ticks_per_second)

    degrees = [0, 3, 4, 5, 1] if not minor else [0, 3, 4, 5, 6, 2]
    progressions = []
    for _ in range(2):
        p = [0] + [rng.choice(degrees) for _ in range(3)]
        progressions.append(p)

    events = []
    order = 0

    def add(tick, data):
        nonlocal order
        order += 1
        events.append((max(0, int(tick)), order, data))

    def jitter():
        return rng.gauss(0, 0.006) * ticks_per_second if humanise else 0.0

    bend = 8192 + round(cents / 200.0 * 8192)
    bend = min(16383, max(0, bend))
    for channel, program in ((0, comp_program), (1, 33)):
        add(0, bytes([0xC0 | channel, program]))
        add(0, bytes([0xE0 | channel, bend & 0x7F, bend >> 7]))

    chords = []
    beat_times, downbeats = [], []
    for bar in range(bars):
        progression = progressions[(bar // 4) % 2]
        root, quality = chord_of(tonic, minor, progression[bar % 4])
        bar_tick = first + bar * beats_per_bar * TPQ
        start = bar_tick / ticks_per_second
        end = (bar_tick + beats_per_bar * TPQ) / ticks_per_second
        chords.append([start, end, f"{NAMES[root]}:{quality}"])
        for b in range(beats_per_bar):
            beat_times.append((bar_tick + b * TPQ) / ticks_per_second)
        downbeats.append(start)

        intervals = {"maj": [0, 4, 7], "min": [0, 3, 7], "dim": [0, 3, 6]}[quality]
        base = 55 + (root - 55) % 12
        notes = [base + i for i in intervals]
        if comp_style == "sustain":
            hits = [(0, beats_per_bar * TPQ - 20)]
        elif comp_style == "quarters":
            hits = [(b * TPQ, TPQ - 40) for b in range(beats_per_bar)]
        else:
            hits = [(k * TPQ // 2, TPQ // 2 - 30) for k in range(beats_per_bar * 2)]
        for offset, length in hits:
            t = bar_tick + offset + jitter()
            velocity = 70 + rng.randrange(-8, 9) if humanise else 72
            for n in notes:
                add(t, bytes([0x90, n, velocity]))
                add(t + length, bytes([0x80, n, 0]))
        bass = 36 + (root - 36) % 12
        for b in range(0, beats_per_bar, 2 if beats_per_bar == 4 else 1):
            t = bar_tick + b * TPQ + jitter()
            add(t, bytes([0x91, bass, 90]))
            add(t + (2 if beats_per_bar == 4 else 1) * TPQ - 30, bytes([0x81, bass, 0]))
        if drums:
            for b in range(beats_per_bar):
                t = bar_tick + b * TPQ
                if b == 0 or (beats_per_bar == 4 and b == 2):
                    add(t + jitter(), bytes([0x99, 36, 110]))
                    add(t + 120, bytes([0x89, 36, 0]))
                if (beats_per_bar == 4 and b in (1, 3)) or (beats_per_bar == 3 and b in (1, 2)):
                    add(t + jitter(), bytes([0x99, 38, 100]))
                    add(t + 120, bytes([0x89, 38, 0]))
                for half in ((0, 1) if eighth_hats else (0,)):
                    th = t + half * TPQ // 2 + jitter()
                    add(th, bytes([0x99, 42, 80 if half == 0 else 60]))
                    add(th + 60, bytes([0x89, 42, 0]))

    end_tick = first + bars * beats_per_bar * TPQ
    end_time = end_tick / ticks_per_second
    chords = [[0.0, chords[0][0], "N"]] + chords + [[end_time, end_time + 2.0, "N"]]
    return {
        "id": f"syn_{index:03d}",
        "tempo_bpm": bpm,
        "time_signature": f"{beats_per_bar}/4",
        "key": f"{NAMES[tonic]} {'minor' if minor else 'major'}",
        "tuning_hz": 440.0 * 2 ** (cents / 1200.0),
        "tuning_cents": cents,
        "beats": beat_times,
        "downbeats": downbeats,
        "chords": chords,
        "drums": drums,
        "eighth_hats": eighth_hats,
        "comping": [comp_program, comp_style],
    }, events, round(sec_per_beat * 1e6 * 1.0)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--count", type=int, default=20)
    parser.add_argument("--seed", type=int, default=1000)
    parser.add_argument("--seconds", type=float, default=45.0)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    rng = random.Random(args.seed)
    for i in range(args.count):
        truth, events, tempo_us = make_song(i, rng, args.seconds)
        mid = os.path.join(args.out, truth["id"] + ".mid")
        wav = os.path.join(args.out, truth["id"] + ".wav")
        write_midi(mid, events, tempo_us)
        # The MIDI tempo is whole microseconds per beat: take the truth from it.
        scale = (60.0 / truth["tempo_bpm"]) / (tempo_us / 1e6)
        truth["tempo_bpm"] = 60e6 / tempo_us
        truth["beats"] = [t * scale for t in truth["beats"]]
        truth["downbeats"] = [t * scale for t in truth["downbeats"]]
        truth["chords"] = [[a * scale, b * scale, c] for a, b, c in truth["chords"]]
        subprocess.run(["fluidsynth", "-ni", "-q", "-r", str(RATE), "-O", "float", "-T", "wav", "-F", wav, SF2, mid],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.remove(mid)
        with open(os.path.join(args.out, truth["id"] + ".json"), "w") as f:
            json.dump(truth, f, indent=1)
        print(truth["id"], f"{truth['tempo_bpm']:.1f} BPM", truth["time_signature"], truth["key"],
              f"{truth['tuning_cents']:+.1f} c", "drums" if truth["drums"] else "no drums")


if __name__ == "__main__":
    main()
