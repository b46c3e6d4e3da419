"""Renders of the folk tunes Debian ships in ABC (abcmidi's and abcm2ps's examples) through
abc2midi: each tune under several tempi, keys, instruments, accompaniments and SoundFonts.
The bar lines are abc2midi's own: a second render of the tune with one marker drum hit at
every bar start gives them, pickups, repeats and endings included; the beats are each
bar's counted beats (the dotted quarter in 6/8, 9/8, 12/8), the tempo is the Q: field the
render was given, the key the K: field where it names a major or minor key."""

import os
import random
import re
import subprocess

from . import common, miditruth, render

ABCMIDI = "/usr/share/doc/abcmidi/examples"
ABCM2PS = "/usr/share/doc/abcm2ps/examples"

# (file, X:, group). The tunes Debian holds: 23 (two chorales of voices.abc render too short
# or without bar lines), so every set renders each many times over.
# The judge group: a third of them, every meter with two tunes or more in both groups.
TUNES = [
    (f"{ABCMIDI}/araber.abc", 47, "fit"), (f"{ABCMIDI}/baym_rebin.abc", 63, "fit"),
    (f"{ABCMIDI}/boys.abc", 3, "fit"), (f"{ABCMIDI}/coleraine.abc", 8, "judge"),
    (f"{ABCMIDI}/demo.abc", 1, "fit"), (f"{ABCMIDI}/demo.abc", 2, "fit"), (f"{ABCMIDI}/demo.abc", 3, "fit"),
    (f"{ABCMIDI}/demo.abc", 4, "fit"), (f"{ABCMIDI}/demo.abc", 5, "fit"), (f"{ABCMIDI}/demo.abc", 6, "judge"),
    (f"{ABCMIDI}/demo.abc", 7, "fit"), (f"{ABCMIDI}/demo.abc", 8, "fit"), (f"{ABCMIDI}/demo.abc", 10, "fit"),
    (f"{ABCMIDI}/demo.abc", 12, "judge"), (f"{ABCMIDI}/dergasn.abc", 145, "judge"),
    (f"{ABCM2PS}/accordion.abc", 3, "fit"), (f"{ABCM2PS}/accordion.abc", 51, "judge"),
    (f"{ABCM2PS}/chinese.abc", 1, "judge"), (f"{ABCM2PS}/sample4.abc", 3, "fit"),
    (f"{ABCM2PS}/sample5.abc", 2, "judge"), (f"{ABCM2PS}/voices.abc", 1, "fit"),
    (f"{ABCM2PS}/voices.abc", 5, "judge"), (f"{ABCM2PS}/voices.abc", 7, "fit"),
]

MELODY_PROGRAMS = [73, 71, 40, 21, 22, 0, 24, 68, 109, 65]   # flute, clarinet, violin, accordion, ...
COMPING_PROGRAMS = [0, 4, 24, 25, 21, 19]
# One drum bar per meter: kick on the bar's first beat, a backbeat or the compound beats.
DRUMS = {
    "4/4": "dddd 36 42 38 42 110 70 100 70", "2/2": "dddd 36 42 38 42 110 70 100 70",
    "2/4": "dd 36 38 110 90", "3/4": "ddd 36 42 42 110 70 70", "3/8": "dzz 36 110",
    "6/8": "dzzdzz 36 38 110 90", "9/8": "dzzdzzdzz 36 42 42 110 80 80",
    "12/8": "dzzdzzdzzdzz 36 42 38 42 110 80 100 80",
}
DEFAULT_TEMPO = {"4/4": 112, "2/2": 88, "2/4": 92, "3/4": 126, "3/8": 64, "6/8": 104, "9/8": 112, "12/8": 72}
MARKER_NOTE = 76
PITCHES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
NAMES = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]


def tune_text(path, number):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    for block in re.split(r"\n(?=X:)", "\n" + text):
        match = re.match(r"\s*X:\s*(\d+)", block)
        if match and int(match.group(1)) == number:
            return block.strip("\n") + "\n"
    raise RuntimeError(f"no tune X:{number} in {path}")


def split(text):
    """(header lines before K:, the K: line, body lines)."""
    lines = text.splitlines()
    k = next(i for i, line in enumerate(lines) if re.match(r"K:", line))
    return lines[:k], lines[k], lines[k + 1:]


def field(header, name):
    for line in header:
        match = re.match(name + r":\s*(.*?)\s*(%.*)?$", line)
        if match:
            return match.group(1)
    return None


def meter_of(header):
    m = (field(header, "M") or "4/4").replace(" ", "")
    return {"C": "4/4", "C|": "2/2"}.get(m, m)


def key_of(k_line, transpose):
    """'G major', 'E minor' where K: names a major or minor key (modes and bagpipe keys
    have no such truth), moved by the transposition."""
    match = re.match(r"K:\s*([A-G])([#b]?)\s*(m|min|minor|maj|major)?\s*(%.*)?$", k_line.strip(), re.I)
    if not match:
        return None
    pc = (PITCHES[match.group(1).upper()] + {"#": 1, "b": -1, "": 0}[match.group(2)] + transpose) % 12
    minor = (match.group(3) or "").lower() in ("m", "min", "minor")
    return f"{NAMES[pc]} {'minor' if minor else 'major'}"


def written_tempo(header, meter):
    """The counted beat's tempo of the tune's Q: field (None where it gives no note length)."""
    q = field(header, "Q")
    match = re.search(r"(\d+)/(\d+)\s*=\s*(\d+)", q or "")
    if not match:
        return None
    numerator, denominator = (int(x) for x in meter.split("/"))
    beat = 3 / 8 if denominator == 8 and numerator % 3 == 0 else 1 / denominator
    return int(match.group(3)) * int(match.group(1)) / int(match.group(2)) / beat


def q_field(meter, tempo):
    numerator, denominator = (int(x) for x in meter.split("/"))
    unit = "3/8" if denominator == 8 and numerator % 3 == 0 else f"1/{denominator}"
    return f"Q:{unit}={tempo}"


def recipes(group, seed, count, prefix):
    rng = random.Random(seed)
    tunes = [t for t in TUNES if t[2] == group]
    songs = []
    for i in range(count):
        path, number, _ = tunes[i % len(tunes)] if i < len(tunes) else rng.choice(tunes)
        header, k_line, body = split(tune_text(path, number))
        meter = meter_of(header)
        base = written_tempo(header, meter) or DEFAULT_TEMPO.get(meter, 110)
        tempo = int(round(min(200, max(44, base * rng.uniform(0.85, 1.15)))))
        chords = any(re.search(r'"[A-G][^"]*"', line) for line in body)
        voices = any(re.match(r"V:", line) for line in header + body)
        soundfont, fmt, master = common.draw_mastering(rng, rng.random() < 0.5)
        songs.append({
            "id": f"{prefix}_{i:03d}", "make": "abc", "tune": f"{os.path.basename(path)}#{number}", "path": path,
            "x": number, "group": group, "meter": meter, "tempo": tempo, "transpose": rng.randrange(-5, 7),
            "program": None if voices else rng.choice(MELODY_PROGRAMS),
            "gchord": chords and rng.random() < 0.75, "chordprog": rng.choice(COMPING_PROGRAMS),
            "bassprog": rng.choice([32, 33, 0]), "drums": meter in DRUMS and rng.random() < 0.5,
            "soundfont": soundfont, "format": fmt, "master": master,
        })
    return songs


def edited(song, repeats=1, marker=False):
    """The tune as rendered: its tempo, transposition, instruments and accompaniment set,
    the body repeated; with marker, one drum hit at every bar start instead of any drums."""
    header, k_line, body = split(tune_text(song["path"], song["x"]))
    # A bagpipe drone would hold on long after the tune's last bar.
    header, body = ([line for line in lines if not re.match(r"%%MIDI\s+drone", line)] for lines in (header, body))
    header = [line for line in header if not re.match(r"Q:", line)] + [q_field(song["meter"], song["tempo"])]
    directives = [f"%%MIDI transpose {song['transpose']}"]
    if song["program"] is not None:
        body = [line for line in body if not re.match(r"%%MIDI program\s+\d+\s*$", line)]
        header = [line for line in header if not re.match(r"%%MIDI program\s+\d+\s*$", line)]
        directives.append(f"%%MIDI program {song['program']}")
    directives += [f"%%MIDI chordprog {song['chordprog']}", f"%%MIDI bassprog {song['bassprog']}",
                   "%%MIDI gchordon" if song["gchord"] else "%%MIDI gchordoff"]
    if marker:
        keep = lambda line: not re.match(r"%%MIDI\s+(drum|drumon|drumoff|drumbars)\b", line)
        header, body = [l for l in header if keep(l)], [l for l in body if keep(l)]
        directives += [f"%%MIDI drum d {MARKER_NOTE} 100", "%%MIDI drumon"]
    elif song["drums"]:
        directives += [f"%%MIDI drum {DRUMS[song['meter']]}", "%%MIDI drumon"]
    return "\n".join(header + [k_line] + directives + body * repeats) + "\n"


def abc2midi(text, scratch, name):
    abc = os.path.join(scratch, name + ".abc")
    mid = os.path.join(scratch, name + ".mid")
    with open(abc, "w") as f:
        f.write(text)
    result = subprocess.run(["abc2midi", abc, "-o", mid, "-silent", "-NCOM"], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    if not os.path.exists(mid):
        raise RuntimeError(f"abc2midi failed: {result.stdout.strip()[-600:]}")
    return mid


def truth(song, midi, marker_midi, duration, rate, repeats):
    seconds = miditruth.TempoMap(midi)
    resolution = midi.ticks_per_beat
    signatures = miditruth.time_signatures(midi)

    def signature_at(tick):
        current = signatures[0][1:]
        for t, n, d in signatures:
            if t <= tick:
                current = (n, d)
        return current

    starts = sorted({tick for tick, note, channel in miditruth.notes(marker_midi, 9) if note == MARKER_NOTE})
    sounding = [tick for tick, note, channel in miditruth.notes(midi)]
    if len(starts) < 4 or not sounding:
        raise RuntimeError(f"{song['id']}: {len(starts)} bar lines")
    bars = []
    irregular = 0
    for i, start in enumerate(starts):
        numerator, denominator = signature_at(start)
        full = resolution * 4 * numerator // denominator
        stop = starts[i + 1] if i + 1 < len(starts) else start + full
        count = miditruth.counted_beats(numerator, denominator)
        if stop - start < full - 2:
            if i == 0:
                continue  # the pickup: the truth starts at the first full bar
            irregular += 1
        # Where the body is repeated after a short last bar, abc2midi strikes no marker on the
        # repeat's first bar: the span is that short bar and the full bars after it.
        if stop - start > full + 2:
            rest = (stop - start) % full
            if 2 < rest < full - 2:
                irregular += 1
                bars.append((start, start + rest, count, full / count))
                start += rest
            while stop - start > full + 2:
                bars.append((start, start + full, count, full / count))
                start += full
        bars.append((start, stop, count, full / count))
    pickup = bool(starts and bars and bars[0][0] != starts[0])
    beats, downbeats, positions = miditruth.beat_grid(bars, seconds, max(sounding) + 1)
    numerator, denominator = signature_at(bars[0][0])
    k_line = split(tune_text(song["path"], song["x"]))[1]
    out = {
        "id": song["id"], "audio": song["id"] + "." + song["format"], "beats": beats, "downbeats": downbeats,
        "beat_positions": positions, "tempo_bpm": miditruth.median_tempo(beats),
        "time_signature": f"{numerator}/{denominator}", "duration": round(duration, 6), "sample_rate": rate,
        "info": {"make": "abc", "tune": song["tune"], "group": song["group"], "pickup": pickup,
                 "irregular_bars": irregular, "repeats": repeats, "written_tempo": song["tempo"],
                 "transpose": song["transpose"], "program": song["program"], "gchord": song["gchord"],
                 "drums": song["drums"], "soundfont": song["soundfont"], "master": song["master"]},
    }
    key = key_of(k_line, song["transpose"])
    if key:
        out["key"] = key
    return out


def build(song, out_dir, scratch):
    once = miditruth.read(abc2midi(edited(song), scratch, "once"))
    single = miditruth.TempoMap(once)(miditruth.last_sound_tick(once))
    repeats = max(1, int(round(45.0 / max(single, 1.0))))
    while repeats > 1 and single * repeats > 60:
        repeats -= 1
    midi_path = abc2midi(edited(song, repeats), scratch, "song")
    marker_path = abc2midi(edited(song, repeats, marker=True), scratch, "marker")
    dry = os.path.join(scratch, "dry.wav")
    render.synthesise(midi_path, song["soundfont"], dry)
    midi, marker = miditruth.read(midi_path), miditruth.read(marker_path)
    made = truth(song, midi, marker, 0.0, 44100, repeats)
    master = dict(song["master"])
    # A tune longer than a song here ends at its first bar line after 50 s, faded over a second.
    cut = next((d for d in made["downbeats"] if d >= 50.0), None) if made["beats"][-1] > 66.0 else None
    if cut is not None:
        master["length"] = cut + 1.0
    audio = os.path.join(out_dir, song["id"] + "." + song["format"])
    duration, rate = render.master(dry, audio, master, scratch)
    made = truth(song, midi, marker, duration, rate, repeats)
    if cut is not None:
        keep = [i for i, b in enumerate(made["beats"]) if b <= cut + 1e-6]
        made["beats"] = [made["beats"][i] for i in keep]
        made["beat_positions"] = [made["beat_positions"][i] for i in keep]
        made["downbeats"] = [d for d in made["downbeats"] if d <= cut + 1e-6]
        made["tempo_bpm"] = miditruth.median_tempo(made["beats"])
        made["info"]["cut_at"] = round(cut, 6)
    return made
