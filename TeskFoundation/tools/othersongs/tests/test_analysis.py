"""The analysis reads the committed songs of other makes as a musician counts them.

    test_analysis.py ANALYSER RENDERED_DIR

ANALYSER is build/bin/TeskFoundationAnalyseSongs (the application's analysis path), RENDERED_DIR
the committed test set as make_other_songs.py renders it (the ctest fixture OtherSongs).
"""

import bisect
import json
import os
import subprocess
import sys
import tempfile
import unittest

ANALYSER = None
RENDERED = None
RESULTS = None  # song id -> what the analysis wrote
TOLERANCE = 0.07  # seconds, as the beat F-measure counts a hit

SONGS = ("case_jig_68", "case_shuffle_128", "test_mma_68", "test_mma_68_in_quarters", "case_waltz_kick_on_1",
         "case_off_beat_bass", "case_drum_loop_34", "case_drum_loop_44", "case_dithered_silence", "case_drone_fifth",
         "test_abc_tune_alone", "test_mma_128_faint", "case_click_accented_44",
         "test_mma_68_in_eighths", "test_mma_128_at_two_levels", "test_mma_44_chords_on_one",
         "test_mma_libs_44_on_the_beat", "test_freedoom_chords_in_their_key", "test_mma_drums_alone")


def read_lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [line.strip() for line in f if line.strip()]


def analyse():
    """Runs the analyser once on the songs the tests read."""
    results = {}
    with tempfile.TemporaryDirectory() as scratch:
        songs_in = os.path.join(scratch, "in")
        os.mkdir(songs_in)
        truths = {}
        for song in SONGS:
            with open(os.path.join(RENDERED, song + ".json")) as f:
                truths[song] = json.load(f)
            os.symlink(os.path.join(RENDERED, truths[song]["audio"]), os.path.join(songs_in, truths[song]["audio"]))
        out = os.path.join(scratch, "out")
        subprocess.run([ANALYSER, songs_in, out], check=True, stdout=subprocess.DEVNULL)
        for song, truth in truths.items():
            folder = os.path.join(out, os.path.splitext(truth["audio"])[0])
            entries = read_lines(os.path.join(folder, "entries.txt"))
            tempo = read_lines(os.path.join(folder, "tempo.txt"))
            results[song] = {
                "truth": truth,
                "signature": next((line.split()[1] for line in entries if line.startswith("signature ")), None),
                "tempo": float(tempo[0]) if tempo else None,
                "beats": [float(line) for line in read_lines(os.path.join(folder, "beats.txt"))],
                "downbeats": [float(line) for line in read_lines(os.path.join(folder, "downbeats.txt"))],
                "entries": entries,
                "key": next(iter(read_lines(os.path.join(folder, "key.txt"))), None),
                "chords": [line.split()[2] for line in read_lines(os.path.join(folder, "chords.lab"))],
            }
    return results


# The keys spelled with flats, as the analysis names them ("Eb major", "G minor"); every
# other key is spelled with sharps or none.
FLAT_KEYS = {"Db major", "Eb major", "F major", "Ab major", "Bb major",
             "C minor", "D minor", "F minor", "G minor", "Bb minor"}


def accidentals(label):
    """The accidentals of a chord label's root and bass: "Bb:min7/F" gives ["b"]."""
    notes = [label.split(":")[0].split("/")[0]] + label.split("/")[1:]
    return [note[1:] for note in notes if note not in ("N", "X") and len(note) > 1]


def recall(truth, found):
    """The share of the beats played that have a beat read within the tolerance."""
    if not truth or not found:
        return 0.0
    hits = 0
    for t in truth:
        i = bisect.bisect_left(found, t - TOLERANCE)
        hits += i < len(found) and found[i] <= t + TOLERANCE
    return hits / len(truth)


class Rhythm(unittest.TestCase):
    def assertCountedAt(self, song, signatures):
        result = RESULTS[song]
        self.assertIn(result["signature"], signatures, song)
        self.assertIsNotNone(result["tempo"], song)
        self.assertLess(abs(result["tempo"] / result["truth"]["tempo_bpm"] - 1), 0.04,
                        f"{song}: counted at {result['tempo']}, played at {result['truth']['tempo_bpm']}")

    def test_jigs_and_twelve_eight_stay_compound_with_the_dotted_quarter_counted(self):
        for song in ("case_jig_68", "case_shuffle_128", "test_mma_68"):
            with self.subTest(song=song):
                self.assertCountedAt(song, ("6/8", "12/8"))

    def test_a_six_eight_whose_quarters_the_beat_model_counts_is_read_in_its_dotted_quarters(self):
        # An Afro-Cuban 6/8 at 70.7 whose every eighth strikes alike: the beat model alone
        # counts its quarters at 106, three to a bar, and the song read as 3/4.
        self.assertCountedAt("test_mma_68_in_quarters", ("6/8", "12/8"))

    def test_a_six_eight_whose_eighths_the_beat_model_counts_is_read_in_its_dotted_quarters(self):
        # An arpeggiated 6/8 at 49: the beat model alone counts its eighths at 147, three
        # to a bar, and the song read as 3/4 at three times its tempo.
        self.assertCountedAt("test_mma_68_in_eighths", ("6/8", "12/8"))

    def test_a_twelve_eight_the_beat_model_counts_at_two_levels_is_counted_at_one(self):
        # A 12/8 ballad at 54: the beat model alone counts its first half at 36, two beats
        # to every three dotted quarters, and the rest at 54; the tempo shown was 42.
        self.assertCountedAt("test_mma_128_at_two_levels", ("6/8", "12/8"))
        result = RESULTS["test_mma_128_at_two_levels"]
        self.assertGreater(recall(result["truth"]["beats"], result["beats"]), 0.9)

    def test_bars_begin_on_the_beat_the_chords_change_on_where_the_beat_network_hears_another(self):
        # A cha-cha at 111: the network is sure of each bar's third beat, the chords change
        # on its first; the bars began half a bar late.
        result = RESULTS["test_mma_44_chords_on_one"]
        self.assertCountedAt("test_mma_44_chords_on_one", ("4/4",))
        self.assertGreater(recall(result["truth"]["downbeats"], result["downbeats"]), 0.9)

    def test_a_waltz_with_the_kick_on_one_stays_in_three_at_its_tempo(self):
        self.assertCountedAt("case_waltz_kick_on_1", ("3/4",))

    def test_a_drum_loop_in_three_is_read_in_three(self):
        self.assertEqual(RESULTS["case_drum_loop_34"]["signature"], "3/4")

    def test_a_drum_loop_in_four_is_counted_in_its_quarters_not_its_eighths(self):
        # Kick, snare and eighth-note hi-hat at 104: every eighth strikes, and the beat
        # model alone counts them at 208.
        self.assertCountedAt("case_drum_loop_44", ("4/4",))

    def test_a_groove_with_an_off_beat_bass_keeps_its_beats_on_the_beat(self):
        # Every beat played has a beat read on it: tracked on the off-beat, none would.
        result = RESULTS["case_off_beat_bass"]
        self.assertGreaterEqual(recall(result["truth"]["beats"], result["beats"]), 0.9)

    def test_a_groove_whose_eighths_strike_alike_is_counted_on_its_beats(self):
        # A dance-pop groove at 101 whose every eighth strikes alike: the beat model alone
        # counts its "and"s, every beat and bar half a beat early.
        result = RESULTS["test_mma_libs_44_on_the_beat"]
        self.assertCountedAt("test_mma_libs_44_on_the_beat", ("4/4",))
        self.assertGreaterEqual(recall(result["truth"]["beats"], result["beats"]), 0.9)
        self.assertGreaterEqual(recall(result["truth"]["downbeats"], result["downbeats"]), 0.9)

    def test_a_groove_the_beat_network_hears_faintly_keeps_its_beats(self):
        # A 12/8 blues at 55 on a small SoundFont: the network's activation at its beats is
        # faint (about 0.12), and the song once read as having no beat at all.
        result = RESULTS["test_mma_128_faint"]
        self.assertCountedAt("test_mma_128_faint", ("6/8", "12/8"))
        self.assertGreaterEqual(recall(result["truth"]["beats"], result["beats"]), 0.9)

    def test_dithered_silence_and_a_drone_give_no_beats(self):
        for song in ("case_dithered_silence", "case_drone_fifth"):
            with self.subTest(song=song):
                result = RESULTS[song]
                self.assertEqual(result["beats"], [])
                self.assertFalse([line for line in result["entries"] if line.split()[0] in ("beat", "tempo", "signature")])


class Key(unittest.TestCase):
    def test_drums_and_a_click_have_no_key_and_no_tuning(self):
        # No chord is heard in them, or only the one or two that a kit's toms and cymbals
        # sound like (a ballad's kit alone, heard as A sus2 over G at its start), and their
        # chroma is the partials of a kit or a wood block: a key, a standard pitch or a chord
        # named there would be those partials'.
        for song in ("case_drum_loop_34", "case_drum_loop_44", "case_click_accented_44", "test_mma_drums_alone"):
            with self.subTest(song=song):
                entries = RESULTS[song]["entries"]
                self.assertFalse([line for line in entries if line.split()[0] in ("key", "pitch", "chord")])

    def test_the_chords_are_spelled_as_the_key_shown_spells_them(self):
        # Freedoom's D_COUNTD: the key step names a key with flats, and the chord step
        # spells its chords in it; the chords then name D# minor, and are shown as that
        # key spells them, as under a key the user sets.
        self.assertTrue([c for c in RESULTS["test_freedoom_chords_in_their_key"]["chords"] if accidentals(c)])
        for song, result in RESULTS.items():
            if not result["key"]:
                continue
            expected = "b" if result["key"] in FLAT_KEYS else "#"
            with self.subTest(song=song, key=result["key"]):
                self.assertEqual([c for c in result["chords"] if any(a != expected for a in accidentals(c))], [])

    def test_a_tune_alone_keeps_the_key_its_notes_name(self):
        # An Ab major tune on an accordion, no chords under it: the chord step hears its
        # notes as chords of Bb minor, which the tune's own chroma leaves far behind.
        result = RESULTS["test_abc_tune_alone"]
        self.assertEqual(result["key"], result["truth"]["key"])


if __name__ == "__main__":
    ANALYSER, RENDERED = sys.argv[1], sys.argv[2]
    RESULTS = analyse()
    unittest.main(argv=sys.argv[:1], verbosity=2)
