"""The truth the song makers read from their MIDI agrees with what was written and played."""

import copy
import io
import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest

import mido
import numpy

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

from othersongs import abcsongs, cases, charts, grooves, midisongs, miditruth, mmasongs  # noqa: E402

TONES = {"maj": (0, 4, 7), "min": (0, 3, 7), "7": (0, 4, 7, 10)}
PITCH = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def four_bar_chart():
    """A four-bar chart over 8Beat at 120 and the MIDI mma makes of it. Bar 1's last eighth
    anticipates bar 2's F; bar 3 changes at its half."""
    groove = {"name": "8Beat", "file": "8beat", "quarters": 4.0, "meter": "4/4", "beat": 1.0, "group": "fit"}
    chords = [[0, 1.0, 0, "maj"], [0, 4.5, 5, "maj"], [1, 1.0, 5, "maj"], [2, 1.0, 7, "7"],
              [2, 3.0, 9, "min"], [3, 1.0, 0, "maj"]]
    names = charts.SHARP_NAMES
    song = {"id": "chart", "mma": charts.mma_text(groove, None, 120, 7, chords, names, 4, None, "Flute"),
            "groove": "8Beat", "file": "8beat", "group": "fit", "second_groove": None, "meter": "4/4",
            "quarters": 4.0, "beat": 1.0, "bars": 4, "pickup": 0, "key": "C major", "anticipated": 1,
            "drums_only": False, "soundfont": "FluidR3", "format": "wav", "master": {},
            "chords": [[bar, beat, names[root] + ":" + quality] for bar, beat, root, quality in chords]}
    return song, mma_midi(song)


def mma_midi(song):
    """The MIDI mma makes of a song's text."""
    with tempfile.TemporaryDirectory() as scratch:
        with open(os.path.join(scratch, "song.mma"), "w") as f:
            f.write(song["mma"])
        midi_path = os.path.join(scratch, "song.mid")
        subprocess.run(["mma", "-w", os.path.join(scratch, "song.mma"), "-f", midi_path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return miditruth.read(midi_path)


class MmaTruth(unittest.TestCase):
    def test_bars_beats_and_chords_are_the_charts_and_mma_plays_those_chords(self):
        song, midi = four_bar_chart()
        truth = mmasongs.truth(song, midi, 9.0, 44100)

        self.assertEqual(truth["beats"], [round(i * 0.5, 6) for i in range(16)])
        self.assertEqual(truth["downbeats"], [0.0, 2.0, 4.0, 6.0])
        self.assertEqual(truth["tempo_bpm"], 120.0)
        self.assertEqual([c[2] for c in truth["chords"]], ["C:maj", "F:maj", "G:7", "A:min", "C:maj", "N"])
        self.assertAlmostEqual(truth["chords"][1][0], 1.75)  # the anticipation: an eighth before bar 2
        self.assertAlmostEqual(truth["chords"][3][0], 5.0)

        # What mma's comping and bass play inside each truth chord are that chord's tones.
        seconds = miditruth.TempoMap(midi)
        for track in midi.tracks:
            if not track.name.lower().startswith(("chord", "bass")):
                continue
            tick = 0
            for event in track:
                tick += event.time
                if event.type != "note_on" or event.velocity == 0:
                    continue
                t = seconds(tick)
                start, stop, label = next(c for c in truth["chords"] if c[0] - 0.03 <= t < c[1] - 0.03)
                root, quality = label.split(":")
                self.assertIn((event.note - PITCH[root]) % 12, TONES[quality], f"{track.name} at {t:.2f} s in {label}")


    def test_a_drum_hit_on_the_line_after_the_last_bar_is_not_a_bar_more(self):
        song, midi = four_bar_chart()
        expected = mmasongs.truth(song, midi, 9.0, 44100)["beats"]
        end_tick = 4 * 4 * midi.ticks_per_beat
        # A hit on the line or a 32nd past it, as a groove's late hi-hat lands; a beat
        # past the line is a bar more than the chart.
        for past, kept in [(0, True), (midi.ticks_per_beat // 8, True), (midi.ticks_per_beat, False)]:
            with self.subTest(past=past):
                late = copy.deepcopy(midi)
                track = late.tracks[-1]
                tick = sum(event.time for event in track if event.type != "end_of_track")
                hit = end_tick + past
                track.insert(len(track) - 1, mido.Message("note_on", channel=9, note=46, velocity=80,
                                                          time=max(0, hit - tick)))
                self.assertEqual(max(t for t, _, _ in miditruth.notes(late)), hit)
                if kept:
                    self.assertEqual(mmasongs.truth(song, late, 9.0, 44100)["beats"], expected)
                else:
                    with self.assertRaisesRegex(RuntimeError, "the chart ends at"):
                        mmasongs.truth(song, late, 9.0, 44100)


class Grooves(unittest.TestCase):
    def test_a_meter_of_two_files_or_more_is_in_both_groups_and_one_of_a_single_file_is_fitted(self):
        files = {"zoom/blues68": "6/8", "casio/8beat": "4/4", "kara/8beat": "4/4",
                 **{f"yamaha/{i}": "3/4" for i in range(9)}}
        groups = grooves.split_by_file(files)
        self.assertEqual(groups["zoom/blues68"], "fit")
        self.assertEqual(sorted(groups[f] for f in ("casio/8beat", "kara/8beat")), ["fit", "judge"])
        self.assertEqual(sum(groups[f"yamaha/{i}"] == "judge" for i in range(9)), 3)

    def test_a_song_over_a_drum_machines_patterns_has_no_key_and_no_chords(self):
        # zoom's grooves are drums alone: the chart drawn for them is never played, whether
        # the song keeps one pattern or switches to its sibling.
        family = [{"name": f"zoom/rock:ROCK0{n}", "file": "zoom/rock", "quarters": 4.0, "meter": "4/4", "beat": 1.0,
                   "group": "fit", "tracks": ["DRUM-KICK", "DRUM-SNARE"], "tempo_range": (96, 120)} for n in (1, 2)]
        songs = [mmasongs.recipe(random.Random(seed), family[0], family, "machine", pickup=0) for seed in range(8)]
        self.assertEqual({song["second_groove"] is None for song in songs}, {True, False})
        for song in songs:
            self.assertTrue(song["drums_only"])
            self.assertIsNone(song["key"])
            self.assertEqual(song["chords"], [])
        self.assertEqual({channel for _, _, channel in miditruth.notes(mma_midi(songs[0]))}, {9})


class AbcTruth(unittest.TestCase):
    def test_a_jig_with_a_pickup_counts_dotted_quarters_from_its_first_full_bar(self):
        path, number, group = next(t for t in abcsongs.TUNES if t[0].endswith("boys.abc"))
        song = {"id": "jig", "path": path, "x": number, "tune": "boys.abc#3", "group": group, "meter": "6/8",
                "tempo": 100, "transpose": 0, "program": 73, "gchord": False, "chordprog": 0, "bassprog": 32,
                "drums": False, "soundfont": "FluidR3", "format": "wav", "master": {}}
        with tempfile.TemporaryDirectory() as scratch:
            midi = miditruth.read(abcsongs.abc2midi(abcsongs.edited(song), scratch, "song"))
            marker = miditruth.read(abcsongs.abc2midi(abcsongs.edited(song, marker=True), scratch, "marker"))
        truth = abcsongs.truth(song, midi, marker, 40.0, 44100, 1)

        self.assertEqual(truth["time_signature"], "6/8")
        self.assertTrue(truth["info"]["pickup"])
        gaps = {round(b - a, 4) for a, b in zip(truth["beats"], truth["beats"][1:])}
        self.assertEqual(gaps, {0.6})  # a dotted quarter at 100
        self.assertEqual(truth["downbeats"], truth["beats"][::2])
        self.assertEqual(truth["tempo_bpm"], 100.0)
        self.assertEqual(truth["key"], "A minor")
        seconds = miditruth.TempoMap(midi)
        onsets = [seconds(tick) for tick, _, channel in miditruth.notes(midi) if channel != 9]
        self.assertLess(onsets[0], truth["beats"][0] - 0.1)  # the pickup sounds before the first beat
        on_note = [d for d in truth["downbeats"] if any(abs(d - o) < 0.005 for o in onsets)]
        self.assertGreater(len(on_note), 0.9 * len(truth["downbeats"]))

    def test_a_short_last_bar_before_a_repeat_keeps_its_beats_and_starts_no_beat_late(self):
        # Cuckoo's Nest: eight bars of 4/4, the last of three beats, played twice.
        path, number, group = next(t for t in abcsongs.TUNES if t[0].endswith("demo.abc") and t[1] == 12)
        song = {"id": "hornpipe", "path": path, "x": number, "tune": "demo.abc#12", "group": group, "meter": "4/4",
                "tempo": 120, "transpose": 0, "program": 73, "gchord": False, "chordprog": 0, "bassprog": 32,
                "drums": False, "soundfont": "FluidR3", "format": "wav", "master": {}}
        with tempfile.TemporaryDirectory() as scratch:
            midi = miditruth.read(abcsongs.abc2midi(abcsongs.edited(song, 2), scratch, "song"))
            marker = miditruth.read(abcsongs.abc2midi(abcsongs.edited(song, 2, marker=True), scratch, "marker"))
        truth = abcsongs.truth(song, midi, marker, 40.0, 44100, 2)

        gaps = {round(b - a, 4) for a, b in zip(truth["beats"], truth["beats"][1:])}
        self.assertEqual(gaps, {0.5})
        self.assertEqual(truth["beat_positions"], ([1, 2, 3, 4] * 7 + [1, 2, 3]) * 2)
        self.assertEqual(truth["info"]["irregular_bars"], 1)
        seconds = miditruth.TempoMap(midi)
        onsets = [seconds(tick) for tick, _, channel in miditruth.notes(midi) if channel != 9]
        self.assertTrue(all(any(abs(d - o) < 0.005 for o in onsets) for d in truth["downbeats"]))


class MidiFileTruth(unittest.TestCase):
    @staticmethod
    def song_file(with_signature=True):
        """A bar of 4/4 at 120 with nothing in it, a sounding one, then two of 3/4 at 60:
        a piano note and a kick on every beat from the second bar."""
        midi = mido.MidiFile(ticks_per_beat=480)
        meta, music = mido.MidiTrack(), mido.MidiTrack()
        meta.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
        if with_signature:
            meta.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
            meta.append(mido.MetaMessage("time_signature", numerator=3, denominator=4, time=3840))
            meta.append(mido.MetaMessage("set_tempo", tempo=1000000, time=0))
        else:
            meta.append(mido.MetaMessage("set_tempo", tempo=1000000, time=3840))
        tick = 0
        for beat in range(1920, 6720, 480):
            music.append(mido.Message("note_on", channel=0, note=60, velocity=90, time=beat - tick))
            music.append(mido.Message("note_on", channel=9, note=36, velocity=90, time=0))
            music.append(mido.Message("note_off", channel=0, note=60, time=240))
            music.append(mido.Message("note_off", channel=9, note=36, time=0))
            tick = beat + 240
        midi.tracks += [meta, music]
        return midi

    def test_an_excerpt_counts_the_files_bars_through_its_tempo_and_meter_changes_from_a_sounding_bar(self):
        song = {"id": "excerpt", "format": "wav", "file": "song.mid", "group": "judge", "scale": 1.0,
                "transpose": 0, "start": 0.0, "length": 50.0, "soundfont": "FluidR3", "master": {}}
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "song.mid")
            self.song_file().save(path)
            truth = midisongs.truth(song, miditruth.read(path), 9.0, 44100)

        # The silent first bar is left out; its successor starts the song.
        self.assertEqual(truth["beats"], [0.0, 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0])
        self.assertEqual(truth["downbeats"], [0.0, 2.0, 5.0])
        self.assertEqual(truth["beat_positions"], [1, 2, 3, 4, 1, 2, 3, 1, 2, 3])
        self.assertEqual(truth["time_signature"], "3/4")  # the meter of most of its bars
        self.assertEqual(truth["info"]["first_bar"], 2)
        self.assertNotIn("key", truth)

    def test_a_faster_transposed_render_moves_the_tempo_and_the_notes_but_not_the_drums(self):
        edited = midisongs.edited(self.song_file(), 2.0, 3)
        tempi = [e.tempo for _, e in miditruth.timed_events(edited) if e.type == "set_tempo"]
        self.assertEqual(tempi, [250000, 500000])
        played = {(channel, note) for _, note, channel in miditruth.notes(edited)}
        self.assertEqual(played, {(0, 63), (9, 36)})

    def test_a_file_that_states_no_meter_is_left_out(self):
        with tempfile.TemporaryDirectory() as folder:
            self.song_file().save(os.path.join(folder, "b-with.mid"))
            self.song_file(with_signature=False).save(os.path.join(folder, "a-without.mid"))
            kept, midisongs.FOLDER = midisongs.FOLDER, folder
            try:
                self.assertEqual(midisongs.files(), ["b-with.mid"])
            finally:
                midisongs.FOLDER = kept

    @staticmethod
    def wad(path, lumps):
        """A WAD file of (name, bytes) lumps; a lump of None points past the file's end."""
        body, directory = b"", []
        for name, data in lumps:
            offset = 12 + len(body)
            if data is None:
                directory.append(struct.pack("<ii8s", 1 << 30, 64, name.encode()))
                continue
            body += data
            directory.append(struct.pack("<ii8s", offset, len(data), name.encode()))
        with open(path, "wb") as f:
            f.write(b"IWAD" + struct.pack("<ii", len(lumps), 12 + len(body)) + body + b"".join(directory))

    def test_the_music_of_wads_is_their_midi_lumps_each_tune_once(self):
        def midi_bytes(**kwargs):
            out = io.BytesIO()
            self.song_file(**kwargs).save(file=out)
            return out.getvalue()

        song, plain = midi_bytes(), midi_bytes(with_signature=False)
        with tempfile.TemporaryDirectory() as folder:
            first, second = os.path.join(folder, "one.wad"), os.path.join(folder, "two.wad")
            self.wad(first, [("MAP01", b"\0" * 40), ("D_SONG", song), ("D_MUS", b"MUS\x1a" + b"\0" * 20),
                             ("D_PLAIN", plain), ("D_LOST", None)])
            # The second WAD holds the first's tune again, under another name.
            self.wad(second, [("D_AGAIN", song)])
            kept, midisongs.WADS = midisongs.WADS, (first, second)
            midisongs.freedoom_lumps.cache_clear()
            try:
                self.assertEqual(sorted(midisongs.wad_music(first)), ["D_PLAIN", "D_SONG"])
                self.assertEqual(midisongs.files("freedoom"), ["one.wad/D_SONG"])
                signatures = miditruth.time_signatures(midisongs.read_file("freedoom", "one.wad/D_SONG"))
                self.assertEqual([s[1:] for s in signatures], [(4, 4), (3, 4)])
                with open(second, "r+b") as f:
                    f.write(b"PK\3\4")
                with self.assertRaisesRegex(ValueError, "not a WAD"):
                    midisongs.wad_music(second)
            finally:
                midisongs.WADS = kept
                midisongs.freedoom_lumps.cache_clear()


class Silence(unittest.TestCase):
    def test_dithered_silence_is_one_step_of_triangular_dither(self):
        samples = cases.dithered_silence(2.0, 5)
        values, counts = numpy.unique(samples, return_counts=True)
        self.assertEqual(list(values), [-1.0, 0.0, 1.0])
        self.assertAlmostEqual(1 - counts[1] / samples.size, 0.25, delta=0.01)


if __name__ == "__main__":
    unittest.main()
