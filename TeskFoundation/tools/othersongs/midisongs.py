"""Excerpts of whole songs people wrote as MIDI files, arranged with drums, bass, comping and
melody, tempo changes among them, from two sources Debian ships:
  openmsx   the OpenTTD music set (openttd-openmsx), files in a folder;
  freedoom  Freedoom's music (freedoom), MIDI kept as lumps inside its two WAD files, by
            other composers: rock and metal, ambient, odd meters.
Each song is a stretch of 40-60 s from a bar line where something sounds, under a tempo
scale, a transposition, a SoundFont and the corpus's mastering. The truth is the file's own:
seconds through its tempo map, bars from its start through its time signatures as MIDI
counts them. Files that state no time signature are left out: their bars are nobody's.
No key: the files' key signatures are often the notation program's default or a blues's
written key, and disagree with the notes."""

import functools
import hashlib
import io
import os
import random
import struct

import mido

from . import common, miditruth, render

FOLDER = "/usr/share/games/openttd/baseset/openmsx"
WADS = ("/usr/share/games/doom/freedoom1.wad", "/usr/share/games/doom/freedoom2.wad")
DRUM_CHANNEL = 9


def wad_music(path):
    """{lump name: bytes} of a WAD's music lumps (D_...) that are MIDI files. A WAD is a
    12-byte header (4-byte kind, lump count, directory offset) and a directory of 16-byte
    entries (offset, size, 8-byte name), all little-endian."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 12 or data[:4] not in (b"IWAD", b"PWAD"):
        raise ValueError(f"{path}: not a WAD file")
    count, directory = struct.unpack_from("<ii", data, 4)
    if count < 0 or directory < 12 or directory + 16 * count > len(data):
        raise ValueError(f"{path}: its directory lies outside the file")
    music = {}
    for i in range(count):
        offset, size, raw = struct.unpack_from("<ii8s", data, directory + 16 * i)
        name = raw.split(b"\0", 1)[0].decode("ascii", "replace")
        if not name.startswith("D_") or offset < 0 or size < 14 or offset + size > len(data):
            continue
        lump = data[offset:offset + size]
        if lump[:4] == b"MThd":
            music[name] = lump
    return music


@functools.lru_cache(maxsize=1)
def freedoom_lumps():
    """{"WAD/LUMP": bytes} of Freedoom's MIDI music, each tune once: a lump that both WADs
    hold alike keeps the first WAD's name."""
    missing = [w for w in WADS if not os.path.exists(w)]
    if missing:
        raise SystemExit(f"no {missing[0]}: install freedoom (scripts/install-deps)")
    found, seen = {}, set()
    for wad in WADS:
        for name, lump in sorted(wad_music(wad).items()):
            digest = hashlib.sha256(lump).digest()
            if digest not in seen:
                seen.add(digest)
                found[f"{os.path.basename(wad)}/{name}"] = lump
    return found


def read_file(source, name):
    """The MIDI file `name` of `source`."""
    if source == "freedoom":
        return mido.MidiFile(file=io.BytesIO(freedoom_lumps()[name]), clip=True)
    return miditruth.read(os.path.join(FOLDER, name))


def source_names(source):
    if source == "freedoom":
        return sorted(freedoom_lumps())
    if not os.path.isdir(FOLDER):
        raise SystemExit(f"no {FOLDER}: install openttd-openmsx (scripts/install-deps)")
    return sorted(name for name in os.listdir(FOLDER) if name.endswith(".mid"))


def files(source="openmsx"):
    """The source's MIDI files, in name order: those with a time signature of their own."""
    return [name for name in source_names(source)
            if any(event.type == "time_signature" for _, event in miditruth.timed_events(read_file(source, name)))]


def bars_of(midi, end_tick):
    """[(start tick, stop tick, counted beats, ticks a beat)] from tick 0 through the time
    signatures up to end_tick; a signature takes effect at the first bar line from its tick."""
    signatures = miditruth.time_signatures(midi)
    resolution = midi.ticks_per_beat
    bars, tick, i = [], 0, 0
    while tick < end_tick:
        while i + 1 < len(signatures) and signatures[i + 1][0] <= tick:
            i += 1
        numerator, denominator = signatures[i][1:]
        full = resolution * 4 * numerator / denominator
        count = miditruth.counted_beats(numerator, denominator)
        bars.append((tick, tick + full, count, full / count, f"{numerator}/{denominator}"))
        tick += full
    return bars


def sounding_bars(midi, bars):
    """Indices of the bars in which a note starts."""
    starts = sorted(tick for tick, _, _ in miditruth.notes(midi))
    out, j = [], 0
    for index, (start, stop, *_rest) in enumerate(bars):
        while j < len(starts) and starts[j] < start:
            j += 1
        if j < len(starts) and starts[j] < stop:
            out.append(index)
    return out


def recipes(group, seed, count, prefix, source="openmsx"):
    if group != "judge":
        raise SystemExit("the MIDI songs are a judge set only: nothing is fitted on them")
    rng = random.Random(seed)
    names = files(source)
    songs = []
    for i in range(count):
        name = names[i % len(names)] if i < len(names) else rng.choice(names)
        soundfont, fmt, master = common.draw_mastering(rng, rng.random() < 0.5)
        song = {
            "id": f"{prefix}_{i:03d}", "make": "midi", "file": name, "group": group,
            "scale": round(rng.uniform(0.9, 1.1), 4), "transpose": rng.randrange(-5, 7),
            "start": rng.random(), "length": round(rng.uniform(40.0, 60.0), 3),
            "soundfont": soundfont, "format": fmt, "master": master,
        }
        # The first source's recipes name no source, as they always did.
        if source != "openmsx":
            song["source"] = source
        songs.append(song)
    return songs


def edited(midi, scale, transpose):
    """The song played `scale` times as fast and moved by `transpose` semitones (drums stay)."""
    out = mido.MidiFile(type=midi.type, ticks_per_beat=midi.ticks_per_beat)
    has_tempo = any(event.type == "set_tempo" for _, event in miditruth.timed_events(midi))
    for index, track in enumerate(midi.tracks):
        copy = mido.MidiTrack()
        if index == 0 and not has_tempo:
            copy.append(mido.MetaMessage("set_tempo", tempo=int(round(500000 / scale)), time=0))
        for event in track:
            if event.type == "set_tempo":
                event = event.copy(tempo=int(round(event.tempo / scale)))
            elif event.type in ("note_on", "note_off") and event.channel != DRUM_CHANNEL:
                note = event.note + transpose
                while note > 127:
                    note -= 12
                while note < 0:
                    note += 12
                event = event.copy(note=note)
            copy.append(event)
        out.tracks.append(copy)
    return out


def excerpt(song, midi):
    """(the file's bars, the stretch's first bar, the bar it stops at, the last sounding
    tick): from a bar in which a note starts, drawn by the recipe's `start`, for `length`
    seconds or to the song's last bar, whichever comes first, ending on a bar line."""
    seconds = miditruth.TempoMap(midi)
    end_tick = miditruth.last_sound_tick(midi)
    bars = bars_of(midi, end_tick)
    sounding = sounding_bars(midi, bars)
    if not sounding:
        raise RuntimeError(f"{song['id']}: no note sounds")
    # Starts that leave at least 30 s of music, where the song is that long.
    room = [b for b in sounding if seconds(end_tick) - seconds(bars[b][0]) >= 30.0] or sounding[:1]
    first = room[min(int(song["start"] * len(room)), len(room) - 1)]
    stop = first + 1
    while stop < len(bars) and seconds(bars[stop][0]) - seconds(bars[first][0]) < song["length"]:
        stop += 1
    return bars, first, stop, end_tick


def truth(song, midi, duration, rate, stretch=None):
    """The truth of the song's stretch (`excerpt`'s, computed where not given)."""
    seconds = miditruth.TempoMap(midi)
    bars, first, stop, end_tick = stretch or excerpt(song, midi)
    offset = seconds(bars[first][0])
    kept = bars[first:stop]
    beats, downbeats, positions = miditruth.beat_grid([b[:4] for b in kept], seconds, end_tick + 1, offset)
    meters = [b[4] for b in kept]
    info = {"make": "midi", "file": song["file"], "group": song["group"], "first_bar": first + 1,
            "bars": stop - first, "meters": sorted(set(meters)), "scale": song["scale"],
            "transpose": song["transpose"], "soundfont": song["soundfont"], "master": song["master"]}
    if "source" in song:
        info["source"] = song["source"]
    return {
        "id": song["id"], "audio": song["id"] + "." + song["format"], "beats": beats, "downbeats": downbeats,
        "beat_positions": positions, "tempo_bpm": miditruth.median_tempo(beats),
        "time_signature": max(sorted(set(meters)), key=meters.count), "duration": round(duration, 6),
        "sample_rate": rate,
        "info": info,
    }


def build(song, out_dir, scratch):
    midi = edited(read_file(song.get("source", "openmsx"), song["file"]), song["scale"], song["transpose"])
    midi_path = os.path.join(scratch, "song.mid")
    midi.save(midi_path)
    midi = miditruth.read(midi_path)
    dry = os.path.join(scratch, "dry.wav")
    render.synthesise(midi_path, song["soundfont"], dry)
    seconds = miditruth.TempoMap(midi)
    stretch = excerpt(song, midi)
    bars, first, stop, _ = stretch
    start = seconds(bars[first][0])
    end = seconds(bars[stop][0]) if stop < len(bars) else seconds(bars[-1][1])
    master = dict(song["master"], trim=start, length=end - start + 1.0)
    audio = os.path.join(out_dir, song["id"] + "." + song["format"])
    duration, rate = render.master(dry, audio, master, scratch)
    return truth(song, midi, duration, rate, stretch)
