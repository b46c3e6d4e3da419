"""mma's groove library as songs can use it: every groove of /usr/share/mma/lib/stdlib
with its bar length, the meter a musician hears in it, the beat counted, its natural
tempo range and the group (fit or judge) its file belongs to; and the same of mma's other
libraries (casio, yamaha, zoom, ...: styles other people wrote for keyboards and drum
machines), a catalogue of its own so that the stdlib sets draw what they always drew."""

import concurrent.futures
import hashlib
import json
import os
import re
import subprocess

LIBRARIES = "/usr/share/mma/lib"
LIBRARY = os.path.join(LIBRARIES, "stdlib")

# Files whose grooves are judged on, never fitted on: a third of the library, every meter
# in both groups where the library has two files of it (5/4 has one: judged only).
JUDGE_FILES = {
    "68march", "blues68",                                   # 6/8
    "ballad128", "rock-128",                                # 12/8
    "jazz-54",                                              # 5/4
    "countrywaltz", "jazzwaltz", "rockwaltz", "vienesewaltz",  # 3/4
    "50srock", "ballad", "bluegrass", "blues", "bossanova", "charleston", "countryswing", "dixie",
    "folkrock", "hymn", "jazzguitar", "jive", "lullaby", "mambo", "pianoballad", "rb", "samba",
    "shuffleboggie", "ska", "slowjazz", "softrock", "swing", "tango", "trance", "zydeco",
}
# Click tracks and the empty groove: the cases set's own.
CASE_FILES = {"metronome", "metronome3", "metronome6", "metronome68", "none"}

# The meter heard where the file's own Time/TimeSig would mislead: the 12/8 grooves are
# written in four beats of triplets; ballad68 too (its TimeSig says 6/8 over four triplet
# beats); afro-cuban is a 6/8 bell written in three quarters; vienesewaltz says 4/4.
METER_OVERRIDES = {
    "ballad128": ("12/8", 1.0), "blues128": ("12/8", 1.0), "rock-128": ("12/8", 1.0),
    "ballad68": ("12/8", 1.0), "afro-cuban": ("6/8", 1.5), "vienesewaltz": ("3/4", 1.0),
}

SLOW = ("ballad", "slow", "lullaby", "hymn", "spiritual", "nitejazz", "mellowjazz", "evansish", "desert")
FAST = ("fast", "bebop", "bluegrass", "charleston", "dixie", "jive", "polka", "quickstep", "ska", "twist",
        "merengue", "samba", "salsa", "zydeco", "50srock", "boggiewoggie", "shuffleboggie", "countryswing",
        "westernswing", "gypsyjazz", "ragtime", "march", "trance", "bvfunk", "60srock", "jazzrock")


def tempo_range(file, meter):
    """The counted beat's natural tempo range (BPM) of a groove file (a catalogue's "file":
    stdlib's stem, or "library/stem")."""
    stem = os.path.basename(file)
    if meter == "6/8":
        if stem == "68march":
            return (100, 126)
        if stem in ("blues68", "arpeggio68"):
            return (42, 66)
        return (54, 96)
    if meter == "12/8":
        return (44, 76)
    if meter == "5/4":
        return (120, 176)
    if meter == "3/4":
        if stem in ("fastwaltz", "fastjazzwaltz", "vienesewaltz"):
            return (150, 200)
        return (88, 160)
    if any(word in stem for word in SLOW):
        return (60, 88)
    if any(word in stem for word in FAST):
        return (130, 196)
    return (84, 136)


def _file_grooves(stem, library=LIBRARY):
    """[(groove, tracks)] of one library file, as mma's JSON groove listing gives them."""
    out = subprocess.run(["mma", "-Djs", os.path.join(library, stem + ".mma")], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    start = out.find("[")
    if start < 0:
        return []
    return [(g["groove"], [t["track"] for t in g["tracks"]]) for g in json.loads(out[start:])]


def _bar_lengths(stem, names):
    """{groove: (beats per bar, time signature)} from mma itself."""
    lines = []
    for name in names:
        lines += [f"Groove {name}", f"Print GROOVE {name} $_Time $_TimeSig"]
    out = subprocess.run(["mma", "-n", "-"], input="\n".join(lines) + "\n", stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    found = {}
    for match in re.finditer(r"^GROOVE (\S+) ([\d.]+) (\d+/\d+)", out, re.M):
        found[match.group(1)] = (float(match.group(2)), match.group(3))
    return found


def mma_version():
    out = subprocess.run(["mma", "-v"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout
    match = re.search(r"(\d+\.\d+[\w.]*)", out)
    return match.group(1) if match else "unknown"


def _counted(stem, quarters, signature):
    """(meter, mma beats a counted beat) of a groove, or None for a meter this list does not
    know how to count (metronome6)."""
    if stem in METER_OVERRIDES:
        return METER_OVERRIDES[stem]
    if signature == "6/8" and quarters == 6:
        return "6/8", 3.0
    if signature == "6/8" and quarters == 2:
        return "6/8", 1.0
    if signature in ("4/4", "3/4", "5/4") and quarters == int(signature[0]):
        return signature, 1.0
    # A file that sets its bar's length alone ("Time 3") leaves mma's TimeSig at 4/4.
    if signature == "4/4" and quarters == 3:
        return "3/4", 1.0
    if signature == "4/4" and quarters == 6 and "68" in stem:
        return "6/8", 3.0
    return None


def _read(library, stems, qualify, file_of):
    """Every groove of the files that this list knows how to count (not metronome6): {name
    (as a song names it), file, quarters, meter, beat, tracks}."""
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 4) as pool:
        listed = dict(zip(stems, pool.map(lambda s: _file_grooves(s, library), stems)))
        lengths = dict(zip(stems, pool.map(lambda s: _bar_lengths(s, [qualify(s, g) for g, _ in listed[s]]), stems)))
    found = []
    for stem in stems:
        known = {k.upper(): v for k, v in lengths[stem].items()}
        for name, tracks in listed[stem]:
            name = qualify(stem, name)
            if name.upper() not in known:
                continue
            quarters, signature = known[name.upper()]
            counted = _counted(stem, quarters, signature)
            if counted is not None:
                found.append({"name": name, "file": file_of(stem), "quarters": quarters, "meter": counted[0],
                              "beat": counted[1], "tracks": tracks})
    return found


def _cached(cache_dir, kind, read):
    os.makedirs(cache_dir, exist_ok=True)
    path = os.path.join(cache_dir, f"{kind}-{mma_version()}.json")
    if os.path.exists(path):
        with open(path) as f:
            return json.load(f)
    grooves = read()
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(grooves, f, indent=0)
    os.replace(tmp, path)
    return grooves


def catalogue(cache_dir):
    """Every groove of the library: {name, file, quarters (mma beats a bar), meter, beat (mma
    beats a counted beat), tracks, group}; read once per mma version into cache_dir."""
    def read():
        stems = sorted(f[:-4] for f in os.listdir(LIBRARY) if f.endswith(".mma"))
        return [dict(g, group="case" if g["file"] in CASE_FILES else "judge" if g["file"] in JUDGE_FILES else "fit")
                for g in _read(LIBRARY, stems, lambda s, g: g, lambda s: s)]
    return _cached(cache_dir, "grooves", read)


def split_by_file(files):
    """{file: 'fit' | 'judge'} for {file: meter}: per meter, the files in the order of their
    names' SHA-256, every third from the second judged, so that a meter of two files has one
    in each group and one of a single file is fitted only. Stable while the files stay."""
    groups = {}
    for meter in sorted(set(files.values())):
        ordered = sorted((f for f, m in files.items() if m == meter),
                         key=lambda f: hashlib.sha256(f.encode()).hexdigest())
        for i, f in enumerate(ordered):
            groups[f] = "judge" if i % 3 == 1 else "fit"
    return groups


def other_catalogue(cache_dir):
    """The grooves of mma's other libraries, as catalogue() gives stdlib's: a groove is named
    "library/file:groove", which mma loads from that file whatever stdlib holds, and its
    file is "library/file". Groups come from split_by_file over each file's main meter."""
    def read():
        grooves = []
        for library in sorted(os.listdir(LIBRARIES)):
            folder = os.path.join(LIBRARIES, library)
            if library == "stdlib" or not os.path.isdir(folder):
                continue
            stems = sorted(f[:-4] for f in os.listdir(folder) if f.endswith(".mma"))
            grooves += _read(folder, stems, lambda s, g, lib=library: f"{lib}/{s}:{g}",
                             lambda s, lib=library: f"{lib}/{s}")
        meters = {}
        for g in grooves:
            if is_main(g):
                meters.setdefault(g["file"], g["meter"])
        groups = split_by_file(meters)
        return [dict(g, group=groups[g["file"]]) for g in grooves if g["file"] in groups]
    return _cached(cache_dir, "other-grooves", read)


def is_main(groove):
    """A groove a song can sit in for many bars: not an intro, ending or fill (numbered, or
    lettered as the keyboard styles' IntroA, EndingB and FillAB are)."""
    return not re.search(r"(intro|end|ending|fill|break)(\d*|[a-d]{1,2})$", groove["name"], re.I)
