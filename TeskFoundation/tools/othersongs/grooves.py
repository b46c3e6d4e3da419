"""mma's groove library as songs can use it: every groove of /usr/share/mma/lib/stdlib
with its bar length, the meter a musician hears in it, the beat counted, its natural
tempo range and the group (fit or judge) its file belongs to."""

import concurrent.futures
import json
import os
import re
import subprocess

LIBRARY = "/usr/share/mma/lib/stdlib"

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


def tempo_range(stem, meter):
    """The counted beat's natural tempo range (BPM) of a groove file."""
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


def _file_grooves(stem):
    """[(groove, tracks)] of one library file, as mma's JSON groove listing gives them."""
    out = subprocess.run(["mma", "-Djs", os.path.join(LIBRARY, stem + ".mma")], stdout=subprocess.PIPE,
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


def catalogue(cache_dir):
    """Every groove of the library: {name, file, quarters (mma beats a bar), meter, beat (mma
    beats a counted beat), tracks, group}; read once per mma version into cache_dir."""
    os.makedirs(cache_dir, exist_ok=True)
    path = os.path.join(cache_dir, f"grooves-{mma_version()}.json")
    if os.path.exists(path):
        with open(path) as f:
            return json.load(f)
    stems = sorted(f[:-4] for f in os.listdir(LIBRARY) if f.endswith(".mma"))
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 4) as pool:
        listed = dict(zip(stems, pool.map(_file_grooves, stems)))
        lengths = dict(zip(stems, pool.map(lambda s: _bar_lengths(s, [g for g, _ in listed[s]]), stems)))
    grooves = []
    for stem in stems:
        for name, tracks in listed[stem]:
            if name.upper() not in {k.upper() for k in lengths[stem]}:
                continue
            quarters, signature = next(v for k, v in lengths[stem].items() if k.upper() == name.upper())
            if stem in METER_OVERRIDES:
                meter, beat = METER_OVERRIDES[stem]
            elif signature == "6/8" and quarters == 6:
                meter, beat = "6/8", 3.0
            elif signature == "6/8" and quarters == 2:
                meter, beat = "6/8", 1.0
            elif signature in ("4/4", "3/4", "5/4") and quarters == int(signature[0]):
                meter, beat = signature, 1.0
            else:
                continue  # a meter this list does not know how to count (metronome6)
            grooves.append({
                "name": name, "file": stem, "quarters": quarters, "meter": meter, "beat": beat,
                "tracks": tracks,
                "group": "case" if stem in CASE_FILES else "judge" if stem in JUDGE_FILES else "fit",
            })
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(grooves, f, indent=0)
    os.replace(tmp, path)
    return grooves


def is_main(groove):
    """A groove a song can sit in for many bars: not an intro, ending or fill."""
    return not re.search(r"(intro|end|ending|fill|break)\d*$", groove["name"], re.I)
