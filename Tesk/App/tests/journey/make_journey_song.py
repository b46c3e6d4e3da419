#!/usr/bin/python3
"""A one-minute band song with known tempo, key and chords, for the journey test.

  make_journey_song.py SOUNDFONT OUT.mp3 TRUTH.json

A 4/4 song at 120 BPM in G major: drums, a bass on the roots and a piano
holding the chords G, D, Em, C, one a bar, rendered by FluidSynth and encoded
to MP3 with title and artist tags. TRUTH.json holds tempo_bpm, key, beats per
bar and the chords as [start, end, label] in seconds.
"""
import json
import subprocess
import sys
import tempfile
import os

# The corpus tools' MIDI writer (format 0, 480 ticks a quarter), read without
# leaving compiled files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "ZOLTMusicInformationRetrieval", "tools"))
from make_synthetic_songs import TPQ as QUARTER, write_midi  # noqa: E402

BPM = 120
BARS = 30  # 60 s
CHORDS = [("G", 43, False), ("D", 50, False), ("E", 52, True), ("C", 48, False)]


def song_events():
    events = [(0, 0, bytes([0xC0, 0])), (0, 0, bytes([0xC1, 33]))]

    def note(start, length, channel, key, velocity):
        events.append((start, 1, bytes([0x90 | channel, key, velocity])))
        events.append((start + length, 0, bytes([0x80 | channel, key, 0])))

    for bar in range(BARS):
        start = bar * 4 * QUARTER
        _, root, minor = CHORDS[bar % 4]
        for tone in (root + 12, root + (15 if minor else 16), root + 19, root + 24):
            note(start, 4 * QUARTER - 20, 0, tone, 80)
        for beat in range(4):
            at = start + beat * QUARTER
            note(at, QUARTER - 40, 1, root - 12 if root - 12 >= 28 else root, 100)
            note(at, 60, 9, 36 if beat % 2 == 0 else 38, 110 if beat == 0 else 95)
            note(at, 60, 9, 42, 70)
            note(at + QUARTER // 2, 60, 9, 42, 55)
    return events


def main():
    soundfont, mp3, truth_path = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as work:
        midi = os.path.join(work, "song.mid")
        wav = os.path.join(work, "song.wav")
        write_midi(midi, song_events(), 60_000_000 // BPM)
        subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.8", "-r", "44100", "-F", wav, soundfont, midi],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", wav, "-t", "60", "-b:a", "192k",
                        "-metadata", "title=Journey Song", "-metadata", "artist=The Test Band",
                        "-metadata", "album=Known Answers", mp3], check=True)
    bar = 4 * 60.0 / BPM
    chords = [[i * bar, (i + 1) * bar, CHORDS[i % 4][0] + (":min" if CHORDS[i % 4][2] else ":maj")]
              for i in range(BARS)]
    with open(truth_path, "w") as f:
        json.dump({"tempo_bpm": BPM, "key": "G major", "beats_per_bar": 4, "bars": BARS, "chords": chords}, f)


if __name__ == "__main__":
    main()
