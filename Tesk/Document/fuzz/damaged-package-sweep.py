#!/usr/bin/env python3
# Damages copies of a song package that tesk saved in a few hundred ways
# (members cut short, bits flipped, members swapped, linked, made folders,
# pipes, sockets or devices or taken out, odd values in root.dat and entries
# no edit makes, older single-file documents damaged alike), opens each in
# tesk through its automation entry and sorts what happened:
#
#   refused     not opened, with a message
#   told        opened, with a message
#   right       opened with what the file holds, nothing said
#   silent      other bars, beats, chords, markers, regions or key than the
#               file holds, and nothing said
#   unsaid      not opened and nothing said
#   crash       a signal, a sanitizer's report, an assertion or a hang
#
#   damaged-package-sweep.py TESK OUTPUT_FOLDER [--count N] [--jobs J] [--seed S]
#
# What "the file holds" is read from the damaged root.dat with plistlib: a list
# that reads as the saved one must open as saved; one the damage changed must
# open with as many entries as it names (or be told of). Each case's damaged
# copy, log and window tree stay in OUTPUT_FOLDER/cases/NAME; the counts go to
# OUTPUT_FOLDER/summary.json, a line a case to OUTPUT_FOLDER/results.tsv. Run it
# on the sanitized tree's tesk so that what goes wrong inside is reported.
import argparse
import concurrent.futures
import json
import math
import os
import plistlib
import random
import re
import shutil
import subprocess
import sys
import tempfile
from plistlib import UID

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "data"))
import damage_package  # noqa: E402

FIELDS = ["bars", "beats", "chords", "markers", "regions", "key"]
LISTS = {"beats": "beatEntryArray", "chords": "chordEntryArray", "markers": "markerEntryArray",
         "regions": "regionEntryArray", "key": "keyEntryArray"}
CRASH = re.compile(r"ERROR: (Address|Leak|Undefined)Sanitizer|runtime error:|Assertion .* failed|"
                   r"ASSERT|terminate called|Segmentation fault|Aborted")


# --- tesk --------------------------------------------------------------------

class Tesk:
    def __init__(self, tesk, display):
        self.tesk, self.display = tesk, display

    def run(self, steps, args, home, log, timeout=240):
        env = dict(os.environ)
        env.update(XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"), TESK_AUDIO_OUTPUT="null",
                   TESK_AUTOMATION=steps,
                   # Without a session bus libdbus would fork the running tesk for
                   # the accessibility bridge, which a sanitizer can hang in.
                   DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/tesk-sweep",
                   LSAN_OPTIONS="suppressions=" + os.path.join(HERE, "..", "..", "..", "cmake", "lsan.supp"))
        resources = os.path.join(os.path.dirname(self.tesk), "..", "lib", "resources")
        if os.path.isdir(resources):
            env.setdefault("TESK_RESOURCE_PATH", os.path.abspath(resources))
        for folder in ("config", "data", "cache"):
            os.makedirs(os.path.join(home, folder), exist_ok=True)
        command = [self.tesk, *args]
        if self.display == "xvfb":
            env.pop("QT_QPA_PLATFORM", None)
            command = ["xvfb-run", "-a", "-s", "-screen 0 1600x1200x24 -nolisten tcp", *command]
        else:
            env["QT_QPA_PLATFORM"] = "offscreen"
        with open(log, "wb") as err:
            try:
                done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=err, timeout=timeout)
            except subprocess.TimeoutExpired as expired:
                return None, (expired.stdout or b"").decode(errors="replace")
        return done.returncode, done.stdout.decode(errors="replace")


def printed(stdout):
    values = {}
    for line in stdout.splitlines():
        if " = " in line:
            name, value = line.split(" = ", 1)
            values[name] = value
    return values


def forget_open_documents(home):
    """Only the songs tesk is given open: those open at the last quit come back otherwise."""
    defaults = os.path.join(home, "config", "tesk", "UserDefaults.json")
    if os.path.isfile(defaults):
        with open(defaults) as f:
            values = json.load(f)
        values["OpenDocuments"] = []
        with open(defaults, "w") as f:
            json.dump(values, f)


def copy_home(base, home):
    shutil.copytree(base, home, symlinks=True)
    forget_open_documents(home)


def counting_steps(tree):
    return ";".join([f"tree:{tree}"] + [f"print:doc.{f}" for f in FIELDS])


def make_good_package(tesk, work, out):
    """A song saved by tesk with a marker and a region, opened once more so that
    what the first opening's analysis adds is saved too."""
    song = os.path.join(work, "Sweep Song.wav")
    # C, G, A minor and F major triads, two seconds each, struck twice a second
    # with a low note every two seconds: beats, bars and chords.
    def note(i):
        roots = [[261.63, 329.63, 392.0], [196.0, 246.94, 293.66], [220.0, 261.63, 329.63], [174.61, 220.0, 261.63]]
        return "+".join(f"{chord[i]}*eq(floor(mod(t,8)/2),{n})" for n, chord in enumerate(roots))
    tones = "+".join(f"sin(2*PI*({note(i)})*t)" for i in range(3))
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"aevalsrc=exprs='(0.4*({tones})+(1-min(1,mod(t,2)*8))*sin(2*PI*80*t))"
                    "*exp(-6*mod(t,0.5))':s=44100:d=16", "-ac", "2", song], check=True)
    good = os.path.join(work, "Good.teskbundle")
    home = os.path.join(work, "home")
    steps = ("timeout:120000;expect:termsWindow;check:termsAgreeBox;click:termsAgree;expect:TeskDocumentWindow;"
             "doc:bars:^([2-9]|[1-9][0-9]+)$;wait:1000;menu:Control/dropMarker;doc:markers:^1$;"
             "menu:Control/Mark Region;doc:regions:^1$;menu:File/Save;file:" + good + ";doc:edited:no;wait:2000;quit")
    for name, steps, arg in [("made", steps, song),
                             ("complete", "timeout:120000;expect:TeskDocumentWindow;doc:beats:^[1-9];wait:3000;quit", good),
                             ("good", "timeout:120000;expect:TeskDocumentWindow;doc:beats:^[1-9];wait:3000;"
                              "absent:readProblemsSheet;doc:edited:no;" + counting_steps(os.path.join(work, "good.tree"))
                              + ";quit", good)]:
        forget_open_documents(home)
        code, stdout = tesk.run(steps, [arg], home, os.path.join(out, name + ".log"), timeout=600)
        if code != 0:
            raise SystemExit(f"tesk could not make the song ({name}: {code}); see {out}/{name}.log")
    return good, home, printed(stdout)


# --- what the file holds -----------------------------------------------------

def resolve(objects, value, depth=0, seen=()):
    """A plain, comparable form of an archived value, references followed."""
    if depth > 40:
        return "<deep>"
    if isinstance(value, UID):
        if value.data >= len(objects):
            return "<dangling>"
        if value.data in seen:
            return "<cycle>"
        return resolve(objects, objects[value.data], depth + 1, (*seen, value.data))
    if isinstance(value, dict):
        return {k: resolve(objects, v, depth + 1, seen) for k, v in value.items()}
    if isinstance(value, list):
        return [resolve(objects, v, depth + 1, seen) for v in value]
    if isinstance(value, float) and math.isnan(value):
        return "<nan>"
    return value


def held_lists(root_path):
    """Each entry list of root.dat in plain form, or None where plistlib cannot
    read it."""
    try:
        with open(root_path, "rb") as f:
            archive = plistlib.load(f)
        objects = archive["$objects"]
        storage = resolve(objects, archive["$top"]["noteEntryStorage"])
        return {field: storage.get(key) for field, key in LISTS.items()}
    except Exception:
        return None


def entry_count(entries):
    if not isinstance(entries, dict) or not isinstance(entries.get("NS.objects"), list):
        return None
    identifiers = set()
    for entry in entries["NS.objects"]:
        if not isinstance(entry, dict):
            return None
        identifiers.add(json.dumps(entry.get("eventId"), default=str))
    return len(identifiers)


def downbeats(entries):
    # A keyed archive's flag reads a number as a flag too: any but zero is set.
    return sum(1 for entry in entries["NS.objects"]
               if isinstance(entry.get("downbeat"), (bool, int, float)) and entry.get("downbeat") not in (0, "<nan>"))


def analysed(entries):
    """A list with no entries, or none at all, is one the analysis fills, as at a
    song's first opening: what it finds is not the file's to say (a first
    analysis of this song finds a beat fewer than its second opening keeps)."""
    return entries is None or (isinstance(entries, dict) and entries.get("NS.objects") == [])


# --- damages -----------------------------------------------------------------

ODD_NUMBERS = [0, -1, 1, 2**31, -2**31 - 1, 2**63 - 1, -2**63, 2**64 - 1, 1e308, -1e308, 5e-324,
               float("inf"), float("-inf"), float("nan"), 1e4, 1e6, -0.0, 0.5]
ODD_TYPES = ["text", True, [], {}, b"\x00\xff", UID(0), UID(10**6)]


def members(package):
    return sorted(os.listdir(package))


def flip_bits(path, rng, count):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if not data:
        return "empty"
    spots = []
    for _ in range(count):
        spot = rng.randrange(len(data) * 8)
        data[spot // 8] ^= 1 << (spot % 8)
        spots.append(spot)
    with open(path, "wb") as f:
        f.write(data)
    return ",".join(map(str, spots))


def cut(path, rng):
    size = os.path.getsize(path)
    length = rng.choice([0, 1, size // 2, max(size - 1, 0), rng.randrange(size + 1)])
    with open(path, "r+b") as f:
        f.truncate(length)
    return str(length)


def scribble(path, rng):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if not data:
        return "empty"
    start = rng.randrange(len(data))
    length = min(rng.choice([4, 16, 64, 256]), len(data) - start)
    data[start:start + length] = bytes(rng.randrange(256) for _ in range(length))
    with open(path, "wb") as f:
        f.write(data)
    return f"{start}+{length}"


def numeric_places(objects):
    """(object index, key) of every number, plain or behind a reference, in the
    archive's objects, the top's own included under index -1."""
    places = []
    for index, item in enumerate(objects):
        if isinstance(item, dict):
            for key, value in item.items():
                if key.startswith("$"):
                    continue
                target = objects[value.data] if isinstance(value, UID) and value.data < len(objects) else value
                if isinstance(target, (int, float)) and not isinstance(target, bool):
                    places.append((index, key))
    return places


def odd_value(package, rng):
    path = os.path.join(package, "root.dat")
    archive = damage_package.load(path)
    objects = archive["$objects"]
    places = [(-1, k) for k in archive["$top"] if not isinstance(archive["$top"][k], UID) or
              isinstance(resolve(objects, archive["$top"][k]), (int, float))] + numeric_places(objects)
    index, key = rng.choice(places)
    value = rng.choice(ODD_NUMBERS + ODD_TYPES if rng.random() < 0.3 else ODD_NUMBERS)
    owner = archive["$top"] if index < 0 else objects[index]
    what = owner.get(key)
    if isinstance(what, UID) and not isinstance(value, UID) and rng.random() < 0.5 and what.data < len(objects) and \
            not isinstance(objects[what.data], dict):
        objects[what.data] = value  # every user of the shared number
    else:
        owner[key] = value
    damage_package.save(archive, path)
    name = "top" if index < 0 else (resolve(objects, objects[index].get("$class", UID(0))) or {}).get("$classname", "?") \
        if isinstance(objects[index], dict) else "?"
    return f"{name}.{key}={value!r}"


def odd_reference(package, rng):
    path = os.path.join(package, "root.dat")
    archive = damage_package.load(path)
    objects = archive["$objects"]
    refs = [(i, k) for i, item in enumerate(objects) if isinstance(item, dict)
            for k, v in item.items() if isinstance(v, UID) and k != "$class"]
    index, key = rng.choice(refs)
    kind = rng.choice(["dangling", "self", "other", "null", "class"])
    objects[index][key] = {"dangling": UID(len(objects) + 5), "self": UID(index), "null": UID(0),
                           "other": UID(rng.randrange(len(objects))),
                           "class": objects[index].get("$class", UID(0))}[kind]
    damage_package.save(archive, path)
    return f"{index}.{key}->{kind}"


def odd_list(package, rng):
    """An entry list's item repeated, moved, emptied or pointing at something else."""
    path = os.path.join(package, "root.dat")
    archive = damage_package.load(path)
    field = rng.choice(list(LISTS))
    try:
        items = damage_package.references(archive, LISTS[field])
    except Exception:
        return "no " + field
    kind = rng.choice(["repeat", "reverse", "clear", "foreign"])
    if not items:
        kind = "clear"
    if kind == "repeat":
        items.insert(rng.randrange(len(items) + 1), rng.choice(items))
    elif kind == "reverse":
        items.reverse()
    elif kind == "clear":
        items.clear()
    else:
        items[rng.randrange(len(items))] = archive["$top"]["noteEntryStorage"]
    damage_package.save(archive, path)
    return f"{field} {kind}"


def odd_entry(package, rng):
    """A value no edit makes, in an entry of root.dat: a region or marker before
    the song's start or past the latest time, a region of negative length, beats
    on one frame, a tempo that is no tempo, a marker with a chord's identifier."""
    kind, values = rng.choice([
        ("region-at", [-2**63, -1, -4410, 2**63 - 1000]),
        ("region-length", [-1, -44100, 2**63 - 1]),
        ("marker-at", [-2**63, -1]),
        ("chord-at", [-2**63, -1]),
        ("beat-stacked", [None]),
        ("tempo", ["nan", "inf", "-inf", "0", "-120", "1e300"]),
        ("marker-id-of-chord", [None]),
    ])
    value = rng.choice(values)
    try:
        damage_package.damage_root(package, kind, value)
    except (IndexError, KeyError):
        return f"no entry for {kind}"
    return f"{kind} {value}" if value is not None else kind


def swap(package, rng):
    names = [n for n in members(package) if os.path.isfile(os.path.join(package, n))]
    a, b = rng.sample(names, 2)
    pa, pb = os.path.join(package, a), os.path.join(package, b)
    os.rename(pa, pa + ".swap")
    os.rename(pb, pa)
    os.rename(pa + ".swap", pb)
    return f"{a}<->{b}"


def link(package, rng, name):
    path = os.path.join(package, name)
    outside = os.path.join(os.path.dirname(package), os.path.basename(package) + "-outside-" + name)
    kind = rng.choice(["outside", "dangling", "loop", "folder", "devzero", "fifo", "socket", "device", "inside"])
    if kind == "outside":
        shutil.move(path, outside)
        os.symlink(outside, path)
    elif kind == "inside":
        others = [n for n in members(package) if n != name]
        os.remove(path)
        os.symlink(rng.choice(others), path)
    else:
        os.remove(path)
        if kind == "dangling":
            os.symlink(outside + "-gone", path)
        elif kind == "loop":
            os.symlink(name, path)
        elif kind == "folder":
            os.symlink("/tmp", path)
        elif kind == "devzero":
            os.symlink("/dev/zero", path)
        else:
            damage_package.special_file(path, "pipe" if kind == "fifo" else kind)
    return kind


def folder(package, rng, name):
    path = os.path.join(package, name)
    os.remove(path)
    os.mkdir(path)
    if rng.random() < 0.5:
        open(os.path.join(path, "inside"), "w").close()
    return ""


def whole(package, rng):
    kind = rng.choice(["link", "empty", "file", "extra", "outside-link-package"])
    if kind == "link":
        real = package + "-real.teskbundle"
        shutil.move(package, real)
        os.symlink(real, package)
    elif kind == "empty":
        shutil.rmtree(package)
        os.mkdir(package)
    elif kind == "file":
        with open(os.path.join(package, "root.dat"), "rb") as f:
            data = f.read()
        shutil.rmtree(package)
        with open(package, "wb") as f:
            f.write(data)
    elif kind == "extra":
        with open(os.path.join(package, "unknown.dat"), "wb") as f:
            f.write(os.urandom(64))
        os.mkdir(os.path.join(package, "unknown folder"))
    else:
        # The package is a folder of links to a saved package's members.
        real = package + "-real.teskbundle"
        shutil.move(package, real)
        os.mkdir(package)
        for name in members(real):
            os.symlink(os.path.join(real, name), os.path.join(package, name))
    return kind


def make_case(good, case_dir, index, rng):
    """One damaged copy in case_dir: (the path tesk opens, what was done)."""
    package = os.path.join(case_dir, f"Damaged {index}.teskbundle")
    shutil.copytree(good, package, symlinks=True)
    names = members(package)
    dats = [n for n in names if n.endswith(".dat")]
    kind = rng.choices(["cut", "flip", "scribble", "swap", "link", "folder", "missing", "value", "reference",
                        "list", "whole", "legacy", "entry"],
                       weights=[12, 22, 8, 4, 6, 4, 5, 20, 6, 6, 3, 14, 8])[0]
    name = rng.choice(dats if rng.random() < 0.7 else names)
    path = os.path.join(package, name)
    if kind == "cut":
        return package, f"cut {name} {cut(path, rng)}"
    if kind == "flip":
        return package, f"flip {name} {flip_bits(path, rng, rng.choice([1, 1, 2, 4, 8]))}"
    if kind == "scribble":
        return package, f"scribble {name} {scribble(path, rng)}"
    if kind == "swap":
        return package, "swap " + swap(package, rng)
    if kind == "link":
        return package, f"link {name} {link(package, rng, name)}"
    if kind == "folder":
        return package, f"folder {name}{folder(package, rng, name)}"
    if kind == "missing":
        os.remove(path)
        return package, f"missing {name}"
    if kind == "value":
        return package, "value " + odd_value(package, rng)
    if kind == "reference":
        return package, "reference " + odd_reference(package, rng)
    if kind == "list":
        return package, "list " + odd_list(package, rng)
    if kind == "whole":
        return package, "package " + whole(package, rng)
    if kind == "entry":
        return package, "entry " + odd_entry(package, rng)
    # An older single-file document of the package, itself then damaged.
    document = os.path.join(case_dir, f"Older {index}.tesk")
    damage_package.legacy_document(package, document, None)
    how = rng.choice(["cut", "flip", "value", "reference", "list", "audio-missing", "as-is"])
    shutil.copyfile(document, os.path.join(package, "root.dat"))  # the value damages work on root.dat
    root = os.path.join(package, "root.dat")
    if how == "cut":
        what = cut(root, rng)
    elif how == "flip":
        what = flip_bits(root, rng, rng.choice([1, 2, 4]))
    elif how == "value":
        what = odd_value(package, rng)
    elif how == "reference":
        what = odd_reference(package, rng)
    elif how == "list":
        what = odd_list(package, rng)
    elif how == "audio-missing":
        audio = [n for n in names if not n.endswith((".dat", ".json"))]
        for n in audio:
            os.remove(os.path.join(package, n))
        what = ""
    else:
        what = ""
    shutil.copyfile(root, document)
    return document, f"legacy {how} {what}".rstrip()


# --- sorting -----------------------------------------------------------------

def expected_counts(opened_path, saved, saved_lists):
    """What tesk should show, field by field, from what the damaged file holds;
    None where it cannot be told."""
    root = opened_path if os.path.isfile(opened_path) else os.path.join(opened_path, "root.dat")
    lists = held_lists(root) if os.path.isfile(root) else None
    if lists is None:
        return None
    expected = {}
    for field in ["beats", "chords", "markers", "regions"]:
        if field in ("beats", "chords") and analysed(lists[field]):
            expected[field] = None
        elif lists[field] == saved_lists[field]:
            expected[field] = saved[field]
        else:
            expected[field] = entry_count(lists[field]) if lists[field] is not None else 0
    if analysed(lists["beats"]):
        expected["bars"] = None
    elif lists["beats"] == saved_lists["beats"]:
        expected["bars"] = saved["bars"]
    else:
        try:
            expected["bars"] = downbeats(lists["beats"])
        except Exception:
            expected["bars"] = None
    expected["key"] = saved["key"] if lists["key"] == saved_lists["key"] else None
    return expected


def sort_case(code, stdout, log_text, tree_text, opened_path, saved, saved_lists):
    values = {f: printed(stdout).get("doc." + f) for f in FIELDS}
    if code is None:
        return "crash", "hang", values
    report = CRASH.search(log_text)
    if report or code not in (0, 3):
        return "crash", report.group(0) if report else f"exit {code}", values
    said = re.search(r"^(QMessageBox|\S+) (errorSheet|readProblemsSheet)\b", tree_text, re.M) or \
        re.search(r"^QMessageBox ", tree_text, re.M)
    opened = values["bars"] is not None
    if not opened:
        return ("refused" if said else "unsaid"), "", values
    if said:
        return "told", "", values
    expected = expected_counts(opened_path, saved, saved_lists)
    shown = {f: values[f] for f in FIELDS}
    if expected is None:
        # root.dat cannot be read by an outside reader: nothing of it may be shown as saved without a word.
        same = all(str(saved[f]) == str(shown[f]) for f in FIELDS)
        return ("right" if same else "silent"), "" if same else "root.dat unreadable, shown " + json.dumps(shown), values
    wrong = [f for f in FIELDS if expected.get(f) is not None and str(expected[f]) != str(shown[f])]
    if wrong:
        return "silent", ", ".join(f"{f}: {shown[f]} for {expected[f]}" for f in wrong), values
    return "right", "", values


def main():
    parser = argparse.ArgumentParser(description="Damages copies of a song package tesk saved and sorts how tesk opens each.")
    parser.add_argument("tesk")
    parser.add_argument("out")
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 3))
    parser.add_argument("--seed", type=int, default=80)
    parser.add_argument("--wait", type=int, default=8000, help="milliseconds a case is given to open and speak")
    parser.add_argument("--display", choices=["offscreen", "xvfb"], default="offscreen")
    parser.add_argument("--only", help="a regular expression: only the cases whose damage matches")
    args = parser.parse_args()

    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(os.path.join(out, "cases"))
    work = tempfile.mkdtemp(prefix="tesk-sweep-")
    tesk = Tesk(os.path.abspath(args.tesk), args.display)
    good, home, saved_values = make_good_package(tesk, work, out)
    saved = {f: saved_values.get("doc." + f) for f in FIELDS}
    saved_lists = held_lists(os.path.join(good, "root.dat"))
    print("the song:", json.dumps(saved), flush=True)
    # The outside reader must read the saved song as tesk does, or nothing it says is worth anything.
    check = expected_counts(good, saved, saved_lists)
    fresh = {f: (entry_count(saved_lists[f]) if f in LISTS and f != "key" else None) for f in FIELDS}
    for f in ["beats", "chords", "markers", "regions"]:
        if str(fresh[f]) != str(saved[f]):
            raise SystemExit(f"plistlib reads {fresh[f]} {f}, tesk {saved[f]}")
    if str(downbeats(saved_lists["beats"])) != str(saved["bars"]) or check is None:
        raise SystemExit("plistlib reads other bars than tesk")

    rng = random.Random(args.seed)
    cases = []
    for index in range(args.count):
        case_dir = os.path.join(out, "cases", f"{index:03d}")
        os.makedirs(case_dir)
        path, how = make_case(good, case_dir, index, random.Random(rng.random()))
        if args.only and not re.search(args.only, how):
            shutil.rmtree(case_dir)
            continue
        cases.append((index, case_dir, path, how))

    def run(case):
        index, case_dir, path, how = case
        case_home = os.path.join(work, f"home-{index:03d}")
        copy_home(home, case_home)
        tree = os.path.join(case_home, "data", "window.tree")
        steps = f"timeout:{args.wait + 60000};wait:{args.wait};timeout:3000;{counting_steps(tree)};quit"
        log = os.path.join(case_dir, "tesk.log")
        code, stdout = tesk.run(steps, [path], case_home, log)
        tree_text = open(tree, errors="replace").read() if os.path.isfile(tree) else ""
        with open(os.path.join(case_dir, "window.tree"), "w") as f:
            f.write(tree_text)
        log_text = open(log, errors="replace").read()
        verdict, why, values = sort_case(code, stdout, log_text, tree_text, path, saved, saved_lists)
        shutil.rmtree(case_home, ignore_errors=True)
        return index, how, verdict, why, values

    results = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for index, how, verdict, why, values in pool.map(run, cases):
            results.append((index, how, verdict, why, values))
            print(f"{index:03d} {verdict:8} {how} {why}", flush=True)
    kinds = ["refused", "told", "right", "silent", "unsaid", "crash"]
    summary = {k: sum(1 for r in results if r[2] == k) for k in kinds}
    with open(os.path.join(out, "results.tsv"), "w") as f:
        for index, how, verdict, why, values in results:
            f.write(f"{index:03d}\t{verdict}\t{how}\t{why}\t{json.dumps(values)}\n")
    with open(os.path.join(out, "summary.json"), "w") as f:
        json.dump({"cases": len(results), "seed": args.seed, "saved": saved, **summary}, f, indent=1)
    # What went well leaves nothing behind; what did not keeps its damaged copy.
    for index, how, verdict, why, values in results:
        if verdict in ("refused", "told", "right"):
            for item in os.listdir(os.path.join(out, "cases", f"{index:03d}")):
                if not item.endswith((".log", ".tree")):
                    p = os.path.join(out, "cases", f"{index:03d}", item)
                    shutil.rmtree(p) if os.path.isdir(p) and not os.path.islink(p) else os.remove(p)
    shutil.rmtree(work, ignore_errors=True)
    print(json.dumps(summary))
    return 1 if summary["silent"] or summary["unsaid"] or summary["crash"] else 0


if __name__ == "__main__":
    sys.exit(main())
