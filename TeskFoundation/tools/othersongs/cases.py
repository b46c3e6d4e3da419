"""The small cases a beat, bar and key analysis has to get right, each its own song: drum
loops, click tracks, a jig, a 12/8, a waltz with the kick on 1, anticipated chords, a pickup,
an off-beat bass, swing, half- and double-time kits, and three recordings with no beat at
all (dithered silence, room noise, a drone). They use fit-group grooves and tunes and mma's
metronomes: the cases are a test, never a judge set."""

import os
import random

import mido
import numpy

from . import abcsongs, grooves, mmasongs, render, sets

# Track settings placed after the groove line: they replace the groove's own pattern of
# that track for the whole song.
OFF_BEAT = ["Bass Sequence {1.5 8 1 100; 2.5 8 1 90; 3.5 8 5 100; 4.5 8 1 90}",
            "Chord Sequence {1.5 8 80; 2.5 8 80; 3.5 8 80; 4.5 8 80}"]
HALF_TIME = ["Drum-Snare Sequence {3 0 110}", "Drum-Kick Sequence {1 0 110}"]
DOUBLE_TIME = ["Drum-Kick Sequence {1 0 110; 2 0 100; 3 0 110; 4 0 100}",
               "Drum-Snare Sequence {1.5 0 100; 2.5 0 100; 3.5 0 100; 4.5 0 100}",
               "Drum-CHH Sequence {1 0 80 * 16}"]


def click(accented, beats):
    """A click of the same block on every beat, louder on the bar's first where accented."""
    hits = "; ".join(f"{b} 0 {127 if accented and b == 1 else 75}" for b in range(1, beats + 1))
    return [f"Begin Drum-Click", "  Tone HighWoodBlock", f"  Sequence {{{hits}}}", "  Rtime 0", "  Rvolume 0", "End"]


def with_lines(song, lines, drop_groove_tracks=False):
    """The song's mma text with lines after its groove line."""
    text = song["mma"].splitlines()
    at = next(i for i, line in enumerate(text) if line.startswith("Groove ")) + 1
    extra = (["Drum Sequence -", "Chord Sequence -", "Bass Sequence -"] if drop_groove_tracks else []) + lines
    song["mma"] = "\n".join(text[:at] + extra + text[at:]) + "\n"
    return song


def recipes(catalogue):
    rng = random.Random(85001)
    by_name = {g["name"]: dict(g, tempo_range=grooves.tempo_range(g["file"], g["meter"])) for g in catalogue}

    def mma(name, groove, tempo, **kw):
        g = by_name[groove]
        song = mmasongs.recipe(rng, g, [g], f"case_{name}", hard=False, tempo=tempo,
                               pickup=kw.pop("pickup", 0), anticipation=kw.pop("anticipation", 0.0), **kw)
        song["case"] = name
        song["soundfont"], song["format"], song["master"] = "FluidR3", "wav", {}
        return song

    def abc(name, tune, tempo, **kw):
        path, number, group = next(t for t in abcsongs.TUNES if t[0].endswith(tune[0]) and t[1] == tune[1])
        song = abcsongs.recipes(group, 1, 1, "x")[0]
        header, _, _ = abcsongs.split(abcsongs.tune_text(path, number))
        song.update(id=f"case_{name}", case=name, tune=f"{os.path.basename(path)}#{number}", path=path, x=number,
                    group=group, meter=abcsongs.meter_of(header), tempo=tempo, transpose=0, program=73,
                    soundfont="FluidR3", format="wav", master={}, **kw)
        return song

    songs = [
        mma("drum_loop_44", "8Beat", 104, drums_only=True),
        mma("drum_loop_34", "RockWaltz", 126, drums_only=True),
        with_lines(mma("click_accented_44", "Metronome4", 96, drums_only=True), click(True, 4), True),
        with_lines(mma("click_plain_44", "Metronome4", 120, drums_only=True), click(False, 4), True),
        with_lines(mma("click_accented_34", "Metronome3", 132, drums_only=True), click(True, 3), True),
        mma("click_metronome_44", "Metronome4", 88, drums_only=True),
        mma("click_metronome_34", "Metronome3", 150, drums_only=True),
        abc("jig_68", ("demo.abc", 3), 112, gchord=False, drums=True),
        abc("jig_68_melody_only", ("boys.abc", 3), 100, gchord=False, drums=False),
        mma("shuffle_128", "Blues128", 62),
        mma("waltz_kick_on_1", "Waltz", 100),
        mma("anticipated_chords", "8Beat", 112, anticipation=1.0),
        mma("pickup_44", "Folk", 96, pickup=2),
        with_lines(mma("off_beat_bass", "8Beat", 100), OFF_BEAT),
        mma("swing_44", "EasySwing", 132),
        with_lines(mma("half_time_kit", "8Beat", 140), HALF_TIME),
        with_lines(mma("double_time_kit", "8Beat", 84), DOUBLE_TIME),
        {"id": "case_dithered_silence", "make": "case", "case": "dithered_silence", "seconds": 30, "format": "wav"},
        {"id": "case_dithered_silence_flac", "make": "case", "case": "dithered_silence", "seconds": 20,
         "format": "flac"},
        {"id": "case_room_noise_pink", "make": "case", "case": "room_noise", "colour": "pink", "level": -62,
         "seconds": 30, "format": "wav"},
        {"id": "case_room_noise_brown", "make": "case", "case": "room_noise", "colour": "brown", "level": -54,
         "seconds": 30, "format": "mp3"},
        {"id": "case_drone_fifth", "make": "case", "case": "drone", "notes": [45, 52], "program": 19,
         "seconds": 40, "soundfont": "FluidR3", "format": "wav"},
        {"id": "case_drone_tone", "make": "case", "case": "drone", "notes": [50], "program": 42,
         "seconds": 35, "soundfont": "MuseScore", "format": "m4a"},
    ]
    return songs


def dithered_silence(seconds, seed):
    """Digital silence as an editor writes it to 16 bits: TPDF dither (two uniform values of
    one step each, summed) rounded to the step, so that nearly every sample is -1, 0 or 1."""
    rng = numpy.random.default_rng(seed)
    frames = int(seconds * 44100)
    noise = rng.uniform(-0.5, 0.5, (frames, 2)) + rng.uniform(-0.5, 0.5, (frames, 2))
    return numpy.round(noise)


def build(song, out_dir, scratch):
    seed = sum(song["id"].encode())
    audio = os.path.join(out_dir, song["id"] + "." + song["format"])
    wav = os.path.join(scratch, "case.wav")
    if song["case"] == "dithered_silence":
        render.write_wav(wav, dithered_silence(song["seconds"], seed))
        render.encode(wav, audio)
        duration = render.frames_and_rate(wav)[0] / 44100.0
    elif song["case"] == "room_noise":
        render.run(["sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", os.path.join(scratch, "n.wav"), "synth",
                    str(song["seconds"]), f"{song['colour']}noise", "highpass", "20", "gain", "-n", "-1"])
        level = song["level"] - render.rms_db(os.path.join(scratch, "n.wav"))
        render.run(["sox", "-R", os.path.join(scratch, "n.wav"), "-b", "16", wav, "gain", f"{level:.3f}"])
        render.encode(wav, audio)
        duration = render.frames_and_rate(wav)[0] / 44100.0
    elif song["case"] == "drone":
        midi = mido.MidiFile(ticks_per_beat=480)
        track = mido.MidiTrack()
        midi.tracks.append(track)
        track.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
        track.append(mido.Message("program_change", program=song["program"], channel=0, time=0))
        for note in song["notes"]:
            track.append(mido.Message("note_on", note=note, velocity=90, channel=0, time=0))
        for i, note in enumerate(song["notes"]):
            track.append(mido.Message("note_off", note=note, velocity=0, channel=0,
                                      time=int(song["seconds"] * 960) if i == 0 else 0))
        path = os.path.join(scratch, "drone.mid")
        midi.save(path)
        render.synthesise(path, song["soundfont"], os.path.join(scratch, "dry.wav"))
        duration, _ = render.master(os.path.join(scratch, "dry.wav"), audio, {"reverb": [50, 70]}, scratch)
    else:
        raise ValueError(song["case"])
    return {"id": song["id"], "audio": os.path.basename(audio), "expect": "no beats", "beats": [], "downbeats": [],
            "beat_positions": [], "duration": round(duration, 6), "sample_rate": 44100,
            "info": {"make": "case", "case": song["case"],
                     **{k: v for k, v in song.items() if k not in ("id", "make", "case", "format")}}}


TEST_CASES = ["jig_68", "shuffle_128", "waltz_kick_on_1", "off_beat_bass", "drum_loop_34", "drum_loop_44",
              "click_accented_44", "pickup_44", "anticipated_chords", "swing_44", "half_time_kit",
              "dithered_silence", "drone_fifth", "room_noise_pink"]


def test_recipes(catalogue):
    """The committed test set: the cases the tests need, four ordinary songs of fit grooves
    and tunes, rendered with other SoundFonts and lossy formats, and one song of a fit set."""
    songs = [s for s in recipes(catalogue) if s["id"][len("case_"):] in TEST_CASES]
    rng = random.Random(85301)
    by_name = {g["name"]: dict(g, tempo_range=grooves.tempo_range(g["file"], g["meter"])) for g in catalogue}
    for name, groove, soundfont, fmt, master in (
            ("test_mma_44", "Rhumba", "TimGM6mb", "mp3", {"bitrate": 128, "reverb": [40, 60], "compress": 1}),
            ("test_mma_68", "68Swing", "MuseScore", "m4a", {}),
            ("test_mma_34", "FrenchWaltz", "FluidR3", "flac", {"noise": ["pink", 28]})):
        g = by_name[groove]
        song = mmasongs.recipe(rng, g, [g], name, pickup=0)
        song.update(soundfont=soundfont, format=fmt, master=master)
        songs.append(song)
    reel = abcsongs.recipes("fit", 85302, 6, "x")[4]
    reel.update(id="test_abc_hornpipe", soundfont="MuseScore", format="mp3", master={"bitrate": 160}, drums=True)
    songs.append(reel)
    # A 6/8 whose every eighth strikes alike, which the beat model alone counts in quarters.
    quarters = sets.mma_recipes(catalogue, "fit", 61001, 300, "mma_fit_61001_300")[87]
    songs.append(dict(quarters, id="test_mma_68_in_quarters"))
    # A 6/8 whose eighths the beat model counts, three to a bar of one dotted quarter.
    eighths = sets.mma_recipes(catalogue, "fit", 61001, 500, "mma_fit_61001_500")[21]
    songs.append(dict(eighths, id="test_mma_68_in_eighths"))
    # A 12/8 ballad at 54 that the beat model counts at 36 for its first half, then at 54.
    two_levels = sets.mma_recipes(catalogue, "fit", 61001, 500, "mma_fit_61001_500")[76]
    songs.append(dict(two_levels, id="test_mma_128_at_two_levels"))
    # A cha-cha at 111 whose chords change on the first beat of every bar, where the beat
    # network is sure of the third.
    cha_cha = sets.mma_recipes(catalogue, "fit", 61001, 500, "mma_fit_61001_500")[49]
    songs.append(dict(cha_cha, id="test_mma_44_chords_on_one"))
    return songs
