"""Songs over mma's grooves: a recipe (the chart, the groove, the tempo, the rendering)
drawn from a seed, and its build: mma writes the MIDI, FluidSynth and the mastering the
audio, and the truth comes from the MIDI's tempo map and the chart's bars and chords."""

import os
import subprocess

from . import charts, common, miditruth, render

SOLO_VOICES = ["Flute", "Clarinet", "Trumpet", "AltoSax", "Violin", "Oboe", "Piano1"]
SIGNATURES = {"4/4": (4, 4), "3/4": (3, 4), "5/4": (5, 4), "6/8": (6, 8), "12/8": (12, 8)}


def recipe(rng, groove, family, song_id, hard=True, drums_only=False, tempo=None, pickup=None,
           anticipation=None):
    """Everything a song is made of, drawn from rng."""
    low, high = groove["tempo_range"]
    # mma keeps whole quarter notes a minute: the counted tempo is the nearest it can write.
    tempo = round((tempo or rng.uniform(low, high)) * groove["beat"]) / groove["beat"]
    bar_seconds = groove["quarters"] / groove["beat"] * 60.0 / tempo
    bars = max(8, int(round(rng.uniform(32, 58) / bar_seconds)))
    counted = int(round(groove["quarters"] / groove["beat"]))
    if pickup is None:
        pickup = rng.randrange(1, min(2, counted - 1) + 1) if counted > 1 and rng.random() < 0.2 else 0
    chords, tonic, minor = charts.make_chart(rng, groove, bars)
    if anticipation is None:
        anticipation = 0.5 if rng.random() < 0.25 else 0.0
    if anticipation:
        chords = charts.anticipate(rng, chords, groove, anticipation)
    names, key = charts.key_name(tonic, minor)
    if pickup:
        # The pickup bar is bar 0: the chart moves one bar on.
        chords = [[bar + 1, beat, root, quality] for bar, beat, root, quality in chords]
        bars += 1
    second = None
    siblings = [g for g in family if g["name"] != groove["name"] and g["quarters"] == groove["quarters"]]
    if siblings and rng.random() < 0.5 and not drums_only:
        second = rng.choice(siblings)
    # Grooves of drums alone (a drum machine's patterns) play none of the chart: the song
    # is drums only, whatever the draw said.
    if all(track.startswith("DRUM") for g in (groove, second) if g for track in g["tracks"]):
        drums_only = True
    b_bars = [b for b in range(bars) if (b // 8) % 2 == 1] if second else []
    riff = charts.pickup_riff(groove, pickup, tonic, minor, rng) if pickup else None
    soundfont, fmt, master = common.draw_mastering(rng, hard)
    seed = rng.randrange(1, 1 << 30)
    text = charts.mma_text(groove, second, tempo * groove["beat"], seed, chords, names, bars, riff,
                           rng.choice(SOLO_VOICES), drums_only, set(b_bars))
    return {
        "id": song_id, "make": "mma", "mma": text, "groove": groove["name"], "file": groove["file"],
        "group": groove["group"], "second_groove": second["name"] if second else None,
        "meter": groove["meter"], "quarters": groove["quarters"], "beat": groove["beat"], "tempo": tempo,
        "bars": bars, "pickup": pickup, "key": None if drums_only else key,
        "chords": [] if drums_only else [[bar, beat, names[root] + ":" + quality] for bar, beat, root, quality in chords],
        "anticipated": sum(1 for _, beat, _, _ in chords if beat % 1 or (beat != 1.0 and beat != charts.halves(groove))),
        "drums_only": drums_only, "soundfont": soundfont, "format": fmt, "master": master,
    }


def truth(song, midi, duration, rate):
    """The song's truth from its MIDI: the tempo map gives the seconds of the chart's bars."""
    seconds = miditruth.TempoMap(midi)
    resolution = midi.ticks_per_beat
    bar_ticks = int(round(song["quarters"] * resolution))
    counted = int(round(song["quarters"] / song["beat"]))
    step = song["beat"] * resolution
    first = 1 if song["pickup"] else 0
    offset = 0.0
    if song["pickup"]:
        offset = seconds(bar_ticks - song["pickup"] * step)
    bars = [(b * bar_ticks, (b + 1) * bar_ticks, counted, step) for b in range(first, song["bars"])]
    end_tick = song["bars"] * bar_ticks
    last = max(tick for tick, _, _ in miditruth.notes(midi))
    # A groove's late drum hit may land on the line after the last bar (CountryBlues's
    # hi-hat): a 32nd past it is that hit, not a bar mma played beyond the chart.
    if not end_tick - bar_ticks <= last <= end_tick + resolution // 8:
        raise RuntimeError(f"{song['id']}: the MIDI's last note starts at tick {last}, the chart ends at {end_tick}")
    beats, downbeats, positions = miditruth.beat_grid(bars, seconds, end_tick, offset)
    signatures = miditruth.time_signatures(midi)
    out = {
        "id": song["id"], "audio": song["id"] + "." + song["format"], "beats": beats, "downbeats": downbeats,
        "beat_positions": positions, "tempo_bpm": miditruth.median_tempo(beats), "time_signature": song["meter"],
        "duration": round(duration, 6), "sample_rate": rate,
        "info": {"make": "mma", "groove": song["groove"], "file": song["file"], "group": song["group"],
                 "second_groove": song["second_groove"], "pickup_beats": song["pickup"],
                 "anticipated_changes": song["anticipated"], "drums_only": song["drums_only"],
                 "midi_time_signature": f"{signatures[0][1]}/{signatures[0][2]}", "soundfont": song["soundfont"],
                 "master": song["master"]},
    }
    if song["key"]:
        out["key"] = song["key"]
    if song["chords"]:
        changes = [(seconds(bar * bar_ticks + int((beat - 1) * resolution)) - offset, label)
                   for bar, beat, label in song["chords"]]
        out["chords"] = common.chord_intervals(changes, seconds(end_tick) - offset, duration)
    return out


def build(song, out_dir, scratch):
    """Renders the song into out_dir (audio and NAME.json); returns its truth."""
    mma_path = os.path.join(scratch, "song.mma")
    midi_path = os.path.join(scratch, "song.mid")
    with open(mma_path, "w") as f:
        f.write(song["mma"])
    result = subprocess.run(["mma", "-w", "-xNOCREDIT", mma_path, "-f", midi_path], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0 or not os.path.exists(midi_path):
        raise RuntimeError(f"{song['id']}: mma failed: {result.stdout.strip()[-600:]}")
    dry = os.path.join(scratch, "dry.wav")
    render.synthesise(midi_path, song["soundfont"], dry)
    master = dict(song["master"])
    midi = miditruth.read(midi_path)
    if song["pickup"]:
        seconds = miditruth.TempoMap(midi)
        bar_ticks = song["quarters"] * midi.ticks_per_beat
        master["trim"] = seconds(bar_ticks - song["pickup"] * song["beat"] * midi.ticks_per_beat)
    audio = os.path.join(out_dir, song["id"] + "." + song["format"])
    duration, rate = render.master(dry, audio, master, scratch)
    return truth(song, midi, duration, rate)
