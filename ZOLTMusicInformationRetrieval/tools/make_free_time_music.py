#!/usr/bin/python3
"""Makes music without a beat, rendered with FluidSynth, for measuring by hand what the
analysis says of recordings without music (never by the tests): the key and the tuning of
these must stand.

  /usr/bin/python3 make_free_time_music.py OUT [--count N] [--seed S] [--kinds K,K...]

OUT/free_NNN.{wav,mp3} is the audio (44.1 kHz) and OUT/free_NNN.json the truth: key
("Eb minor"), tuning_hz, kind and seconds, no beats.

Kinds, in turn:
  rubato_piano  a chord progression on the piano, broken chords under a melody, on a
                tempo that drifts and stops (fermatas), with the pedal held through each chord
  pad           sustained chords of a pad, strings, organ or choir, each held 3-9 s, some
                with a slow melody over them
  melody        a melody alone (flute, violin, clarinet, oboe, cello, voice) in free time
  chorale       block chords on the piano or organ, each a free length
  drone_melody  a melody over a held tonic and fifth: music over a drone
  slow_pad      (only when asked for) a pad's chords held 10-16 s each
  slow_melody   (only when asked for) a melody alone of notes 1.5-4 s long
A third are tuned 5-35 cents from 440 Hz by pitch bend; some get reverb, faint noise
or an MP3 encoding.
"""
import argparse
import json
import os
import random
import subprocess

import mido

SOUNDFONTS = ["/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"]
RATE = 44100
TPQ = 480
NAMES = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]
MAJOR = [0, 2, 4, 5, 7, 9, 11]
MINOR = [0, 2, 3, 5, 7, 8, 10]
KINDS = ["rubato_piano", "pad", "melody", "chorale", "drone_melody"]
SLOW_KINDS = ["slow_pad", "slow_melody"]
# Degrees of the scale, from the tonic (0-based), as progressions.
MAJOR_PROGRESSIONS = [[0, 5, 3, 4], [0, 3, 4, 0], [0, 4, 5, 3], [1, 4, 0, 0], [0, 3, 1, 4], [5, 3, 0, 4]]
MINOR_PROGRESSIONS = [[0, 5, 2, 6], [0, 3, 4, 0], [0, 6, 5, 4], [0, 3, 6, 2], [0, 5, 3, 4]]


class Piece:
    """Notes in seconds, turned into one MIDI file with a fixed tempo of 60 (a tick is
    1/480 s), so that any timing is free."""

    def __init__(self, bend):
        self.events = []  # (seconds, order, message)
        self.bend = bend
        self.programs = {}

    def program(self, channel, program):
        self.programs[channel] = program

    def note(self, channel, pitch, start, length, velocity):
        if not 0 <= pitch <= 127 or length <= 0:
            return
        self.events.append((start, 1, mido.Message("note_on", channel=channel, note=pitch, velocity=velocity)))
        self.events.append((start + length, 0, mido.Message("note_off", channel=channel, note=pitch, velocity=0)))

    def pedal(self, channel, start, end):
        self.events.append((start, 2, mido.Message("control_change", channel=channel, control=64, value=127)))
        self.events.append((end, -1, mido.Message("control_change", channel=channel, control=64, value=0)))

    def save(self, path):
        midi = mido.MidiFile(ticks_per_beat=TPQ)
        track = mido.MidiTrack()
        midi.tracks.append(track)
        track.append(mido.MetaMessage("set_tempo", tempo=1000000, time=0))
        for channel, program in sorted(self.programs.items()):
            track.append(mido.Message("program_change", channel=channel, program=program, time=0))
            # A bend range of two semitones, then the piece's detuning.
            for control, value in ((101, 0), (100, 0), (6, 2), (38, 0)):
                track.append(mido.Message("control_change", channel=channel, control=control, value=value, time=0))
            track.append(mido.Message("pitchwheel", channel=channel, pitch=self.bend, time=0))
        now = 0
        for seconds, _, message in sorted(self.events, key=lambda e: (e[0], e[1])):
            tick = int(round(seconds * TPQ))
            track.append(message.copy(time=max(0, tick - now)))
            now = max(now, tick)
        track.append(mido.MetaMessage("end_of_track", time=TPQ * 3))
        midi.save(path)


def chord_notes(tonic, scale, degree, octave):
    """The triad on the degree, root position, from the octave's C."""
    return [12 * octave + tonic + scale[(degree + step) % 7] + 12 * ((degree + step) // 7) for step in (0, 2, 4)]


def scale_note(tonic, scale, index):
    return tonic + scale[index % 7] + 12 * (index // 7)


def tempo_curve(rng, seconds):
    """A drifting beat length in seconds, with stops: the time of every beat."""
    times, now, beat = [], 0.0, rng.uniform(0.5, 1.0)
    while now < seconds:
        times.append(now)
        beat = min(1.6, max(0.35, beat * rng.uniform(0.8, 1.25)))
        now += beat * (rng.uniform(1.6, 3.0) if rng.random() < 0.08 else 1.0)
    return times


def melody_line(rng, piece, channel, tonic, scale, start, end, low, velocity, short, long):
    index = rng.randint(7, 11)
    now = start
    while now < end:
        length = rng.uniform(short, long)
        index = max(0, min(16, index + rng.choice([-2, -1, -1, 0, 1, 1, 2, 3, -3])))
        piece.note(channel, 12 * low + scale_note(tonic, scale, index), now, length * rng.uniform(0.8, 1.0),
                   velocity + rng.randint(-12, 12))
        now += length


def make_piece(rng, kind, tonic, minor, bend):
    scale = MINOR if minor else MAJOR
    progressions = MINOR_PROGRESSIONS if minor else MAJOR_PROGRESSIONS
    progression = rng.choice(progressions)
    seconds = rng.uniform(30, 75)
    piece = Piece(bend)
    if kind == "rubato_piano":
        piece.program(0, rng.choice([0, 1, 2, 4]))
        beats = tempo_curve(rng, seconds)
        per_chord = rng.choice([3, 4, 6])
        for c, first in enumerate(range(0, len(beats) - per_chord, per_chord)):
            degree = progression[c % len(progression)]
            start, end = beats[first], beats[first + per_chord]
            bass = chord_notes(tonic, scale, degree, 3)
            piece.pedal(0, start + 0.02, end - 0.02)
            piece.note(0, bass[0] - 12, start, end - start, rng.randint(55, 75))
            for b in range(first, first + per_chord):
                for i, pitch in enumerate(rng.sample(bass + [bass[0] + 12], 3)):
                    t = beats[b] + i * (beats[b + 1] - beats[b]) / 3 + rng.uniform(-0.03, 0.03)
                    piece.note(0, pitch, max(0.0, t), 0.5, rng.randint(40, 65))
            top = chord_notes(tonic, scale, degree, 5)
            t = start
            while t < end:
                length = (end - start) / rng.choice([2, 3, 4, 6])
                pitch = rng.choice(top) if rng.random() < 0.6 else 60 + scale_note(tonic, scale, rng.randint(0, 9))
                piece.note(0, pitch, t + rng.uniform(0, 0.05), length, rng.randint(60, 90))
                t += length
    elif kind in ("pad", "slow_pad"):
        piece.program(0, rng.choice([88, 89, 90, 91, 92, 94, 95, 48, 49, 50, 52, 19, 16]))
        now, c = 0.0, 0
        while now < seconds:
            length = rng.uniform(3, 9) if kind == "pad" else rng.uniform(10, 16)
            notes = chord_notes(tonic, scale, progression[c % len(progression)], 4)
            for pitch in [notes[0] - 12] + notes:
                piece.note(0, pitch, now + rng.uniform(0, 0.3), length + rng.uniform(0, 0.6), rng.randint(60, 85))
            now += length
            c += 1
        if kind == "pad" and rng.random() < 0.5:
            piece.program(1, rng.choice([73, 40, 71, 68, 52, 89]))
            melody_line(rng, piece, 1, tonic, scale, rng.uniform(1, 4), seconds, 5, 75, 0.8, 3.0)
    elif kind in ("melody", "slow_melody"):
        piece.program(0, rng.choice([73, 40, 71, 68, 42, 52, 53, 75, 22]))
        low = 4 if rng.random() < 0.3 else 5
        short, long = (0.25, 1.6) if kind == "melody" else (1.5, 4.0)
        melody_line(rng, piece, 0, tonic, scale, 0.2, seconds, low, 85, short, long)
    elif kind == "chorale":
        piece.program(0, rng.choice([0, 19, 20, 6, 48]))
        now, c = 0.0, 0
        while now < seconds:
            length = rng.uniform(0.7, 3.5) * (2.2 if rng.random() < 0.1 else 1.0)
            degree = progression[c % len(progression)] if c % 2 == 0 else rng.randint(0, 6)
            notes = chord_notes(tonic, scale, degree, 4)
            for pitch in [notes[0] - 12] + notes + [notes[0] + 12]:
                piece.note(0, pitch, now + rng.uniform(0, 0.04), length * 0.95, rng.randint(55, 80))
            now += length
            c += 1
    else:  # drone_melody
        piece.program(0, rng.choice([19, 20, 21, 109, 48, 89]))
        piece.note(0, 36 + tonic, 0.0, seconds, 70)
        piece.note(0, 43 + tonic, 0.0, seconds, 62)
        piece.program(1, rng.choice([73, 40, 71, 68, 72, 109, 22]))
        melody_line(rng, piece, 1, tonic, scale, rng.uniform(0.5, 3), seconds, 5, 90, 0.25, 1.4)
    return piece, seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--count", type=int, default=40)
    parser.add_argument("--seed", type=int, default=81001)
    parser.add_argument("--kinds", default=",".join(KINDS), help="of " + ", ".join(KINDS + SLOW_KINDS))
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    rng = random.Random(args.seed)
    kinds = args.kinds.split(",")
    for n in range(args.count):
        name = "free_%03d" % n
        kind = kinds[n % len(kinds)]
        tonic, minor = rng.randrange(12), rng.random() < 0.5
        cents = rng.choice([0, 0, rng.uniform(-35, -5), rng.uniform(5, 35)]) if rng.random() < 0.5 else 0.0
        bend = int(round(cents / 200.0 * 8191))
        piece, seconds = make_piece(rng, kind, tonic, minor, bend)
        midi = os.path.join(args.out, name + ".mid")
        piece.save(midi)
        soundfont = rng.choice(SOUNDFONTS)
        wav = os.path.join(args.out, name + ".wav")
        reverb = "1" if rng.random() < 0.7 else "0"
        subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.5", "-r", str(RATE), "-o", "synth.reverb.active=" + reverb,
                        "-F", wav, soundfont, midi], check=True, stdout=subprocess.DEVNULL)
        extras = []
        if rng.random() < 0.3:
            # Faint noise under the music, as a room or a tape would add.
            length = subprocess.run(["soxi", "-D", wav], check=True, capture_output=True, text=True).stdout.strip()
            noise, mixed = wav + ".noise.wav", wav + ".mixed.wav"
            subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "2", noise, "synth", length,
                            rng.choice(["brownnoise", "pinknoise"]), "vol", "0.003"], check=True)
            subprocess.run(["sox", "-m", "-v", "1", wav, "-v", "1", noise, mixed], check=True)
            os.replace(mixed, wav)
            os.remove(noise)
            extras.append("noise")
        audio = wav
        if rng.random() < 0.25:
            audio = os.path.join(args.out, name + ".mp3")
            subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", wav, "-b:a", "160k", audio], check=True)
            os.remove(wav)
        os.remove(midi)
        truth = {
            "id": name, "audio": os.path.basename(audio), "kind": kind, "seconds": round(seconds, 2),
            "key": NAMES[tonic] + (" minor" if minor else " major"),
            "tuning_hz": round(440.0 * 2 ** (cents / 1200.0), 2), "beats": [], "downbeats": [],
            "soundfont": os.path.basename(soundfont), "reverb": reverb == "1", "extras": extras,
        }
        with open(os.path.join(args.out, name + ".json"), "w") as f:
            json.dump(truth, f, indent=1)
        print(name, kind, truth["key"], truth["tuning_hz"], os.path.basename(soundfont), extras)


if __name__ == "__main__":
    main()
