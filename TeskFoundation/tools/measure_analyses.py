#!/usr/bin/python3
"""Measures the song analysis against its two open peers on sets of songs with truth, and
reports the rhythm figures per set and per meter.

    measure_analyses.py [options] SET_DIR [SET_DIR ...]
    measure_analyses.py recordings WORK [options]

SET_DIR holds audio files and their truth (NAME.json, as make_other_songs.py writes it or as
the corpus's ./render does: /work/corpus-data/dev, dev-wide, dev-hard, val-SEED-N, ...). A
set whose recipes.json names songs without audio and truth in it (still rendering, or a
render that failed) is measured on the rest, and the tool says which are missing. For each
set the tool runs
  ours      build/bin/TeskFoundationAnalyseSongs SET_DIR WORK/ours/SET (the application's
            analysis path: the song's analysis controller, as when a song is opened)
  aubio     `aubio beat` and `aubio tempo` (aubio-tools)
  essentia  essentia.js 0.1.3 with node: RhythmExtractor2013 (multifeature) for beats and
            tempo, KeyExtractor for the key, on the file decoded by ffmpeg
            (peers/essentia_peer.js). At first use it is installed with npm into
            ~/.cache/tesk-peers (outside the repository).
and scores all three with the corpus's eval.py (--truth, --json). Peer predictions are kept
in ~/.cache/tesk-peers/predictions by the file's SHA-256, so that no file is run twice.

Printed per set: a table of beat F-measure, CMLt, downbeat F-measure, tempo within 4 %,
tempo Acc2 (x2, x1/2, x3, x1/3), meter right and key weighted score; then the same per meter
of the truth (4/4, 3/4, 6/8, 12/8, 2/4, 5/4, ...). "Meter right" is the time signature the
song shows (the first signature entry of OUT/<song>/entries.txt) equal to the truth's, numerator
and denominator: 6/8, 3/4, 12/8 and 4/4 are all told apart, and 2/2 is not 4/4. The peers
show no meter (n/a). Songs whose truth expects no beats (dithered silence, room noise, a
drone: "expect": "no beats") are scored apart: right when the analysis gives no beats, no
bars, no tempo, no key and no tuning; eval.py cannot score them (it needs a tempo, and an
empty beat list scores 0 whatever is predicted).

recordings WORK: fetches the Debian packages named in RECORDINGS below with `apt-get
download` into WORK (never installs them), unpacks them with dpkg -x, converts the pieces
named there to FLAC, and reports per piece the tempo and meter the analysis shows against
the tempi of the peers --peers names (agree within 4 %, octave, 3:2, other; n/a for a peer
not run) and whether the shown tempo lies within 40-240. These recordings have no exact
truth.

Options: --analyser BIN (default: build/bin/TeskFoundationAnalyseSongs of this tree),
--work DIR (default: ./measure-work), --peers aubio,essentia (or none), --jobs N (analyses at
once, default every core / 4 for ours and every core for the peers), --reuse (keep our earlier
results in WORK), --md FILE (append the tables as Markdown), --eval PATH (default
/work/shared/corpus/eval.py).
"""

import argparse
import collections
import concurrent.futures
import glob
import hashlib
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
AUDIO = (".wav", ".mp3", ".m4a", ".flac", ".aiff", ".aif")
PEER_CACHE = os.path.join(os.path.expanduser("~"), ".cache", "tesk-peers")
ESSENTIA_VERSION = "0.1.3"
AUBIO_TAG = "aubio-0.4.9-defaults"

# Game and demo music Debian ships, fetched at run time (never committed): package, then the
# files inside it. Chosen for a spread of tempi, meters (a 6/8 and 12/8 among them) and styles.
RECORDINGS = [
    ("wesnoth-1.16-music", ["battle.ogg", "breaking_the_chains.ogg", "casualties_of_war.ogg", "elvish-theme.ogg",
                            "frantic.ogg", "heroes_rite.ogg", "into_the_shadows.ogg", "knolls.ogg",
                            "legends_of_the_north.ogg", "loyalists.ogg", "northerners.ogg", "return_to_wesnoth.ogg",
                            "silvan_sanctuary.ogg", "the_king_is_dead.ogg", "traveling_minstrels.ogg",
                            "wanderer.ogg"]),
    ("frozen-bubble-data", ["introzik.ogg", "frozen-mainzik-1p.ogg", "frozen-mainzik-2p.ogg"]),
    ("asc-music", ["frontiers.mp3", "machine_wars.mp3", "time_to_strike.mp3"]),
    # Tracker modules, decoded by ffmpeg's libopenmpt.
    ("pingus-data", ["pingus-1.it", "pingus-2.it", "pingus-3.it", "pingus-5.it", "goin_march.it"]),
]

METRICS = [("beat_f", "beat F"), ("beat_cmlt", "CMLt"), ("downbeat_f", "downbeat F"), ("tempo_acc1", "tempo 4 %"),
           ("tempo_acc2", "tempo Acc2"), ("meter", "meter right"), ("key_weighted", "key weighted")]


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def audio_files(folder):
    return sorted(p for p in glob.glob(os.path.join(folder, "*")) if p.lower().endswith(AUDIO))


def truths(folder):
    out = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
        name = os.path.basename(path)
        if name in ("checks.json", "recipes.json"):
            continue
        with open(path) as f:
            truth = json.load(f)
        if isinstance(truth, dict) and "id" in truth and "beats" in truth:
            out[truth["id"]] = truth
    return out


# ---- ours --------------------------------------------------------------------------------

def run_ours(analyser, set_dir, out_dir, jobs, reuse):
    """The analysis over the set, in `jobs` processes of a share of the files each."""
    files = audio_files(set_dir)
    if reuse and all(os.path.isdir(os.path.join(out_dir, os.path.splitext(os.path.basename(f))[0])) for f in files):
        return
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    shares = [files[i::jobs] for i in range(jobs) if files[i::jobs]]
    with tempfile.TemporaryDirectory(prefix="measure-ours-") as scratch:
        def one(index):
            inputs = os.path.join(scratch, f"in{index}")
            outputs = os.path.join(scratch, f"out{index}")
            os.makedirs(inputs)
            for f in shares[index]:
                os.symlink(os.path.abspath(f), os.path.join(inputs, os.path.basename(f)))
            with open(os.path.join(scratch, f"log{index}"), "w") as log:
                subprocess.run([analyser, inputs, outputs], stdout=log, stderr=subprocess.STDOUT)
            return outputs

        with concurrent.futures.ThreadPoolExecutor(len(shares)) as pool:
            outputs = list(pool.map(one, range(len(shares))))
        timing = []
        for folder in outputs:
            for entry in sorted(os.listdir(folder)):
                if entry == "timing.tsv":
                    with open(os.path.join(folder, entry)) as f:
                        timing += [line for line in f if not line.startswith("TOTAL")]
                elif not entry.startswith("."):
                    shutil.move(os.path.join(folder, entry), os.path.join(out_dir, entry))
        total = sum(float(line.split("\t")[1]) for line in timing if "\t" in line)
        with open(os.path.join(out_dir, "timing.tsv"), "w") as f:
            f.writelines(sorted(timing))
            f.write(f"TOTAL\t{total:.3f}\n")


# ---- peers -------------------------------------------------------------------------------

def essentia_modules():
    """node_modules holding essentia.js 0.1.3, installed with npm at first use."""
    modules = os.path.join(PEER_CACHE, "node_modules")
    package = os.path.join(modules, "essentia.js", "package.json")
    if not os.path.exists(package) or json.load(open(package)).get("version") != ESSENTIA_VERSION:
        os.makedirs(PEER_CACHE, exist_ok=True)
        print(f"installing essentia.js {ESSENTIA_VERSION} with npm into {PEER_CACHE}", flush=True)
        subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--prefix", PEER_CACHE,
                        f"essentia.js@{ESSENTIA_VERSION}"], check=True, stdout=subprocess.DEVNULL)
    return modules


def aubio_predict(path, out):
    beats = subprocess.run(["aubio", "beat", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                           timeout=600)
    tempo = subprocess.run(["aubio", "tempo", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                           timeout=600)
    if beats.returncode or tempo.returncode:
        raise RuntimeError("aubio failed")
    times = [line.split()[0] for line in beats.stdout.splitlines() if line.strip()]
    with open(os.path.join(out, "beats.txt"), "w") as f:
        f.write("".join(t + "\n" for t in times))
    match = re.search(r"([\d.]+)\s*bpm", tempo.stdout)
    if match:
        with open(os.path.join(out, "tempo.txt"), "w") as f:
            f.write(match.group(1) + "\n")


def essentia_predict(path, out, modules):
    with tempfile.TemporaryDirectory(prefix="essentia-") as scratch:
        raw = os.path.join(scratch, "audio.f32")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", path, "-ac", "1", "-ar", "44100",
                        "-f", "f32le", raw], check=True)
        subprocess.run(["node", "--max-old-space-size=4096", os.path.join(HERE, "peers", "essentia_peer.js"), modules,
                        raw, out], check=True, timeout=900, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def peer_prediction(peer, path, modules):
    """The cached prediction folder of a peer for one file (made on a miss); a failure is
    cached too, as a folder with a FAILED note and no predictions."""
    tag = AUBIO_TAG if peer == "aubio" else f"essentia.js-{ESSENTIA_VERSION}"
    folder = os.path.join(PEER_CACHE, "predictions", tag, sha256(path))
    if os.path.exists(os.path.join(folder, "done")):
        return folder
    tmp = folder + f".tmp{os.getpid()}"
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(tmp)
    try:
        aubio_predict(path, tmp) if peer == "aubio" else essentia_predict(path, tmp, modules)
    except (subprocess.SubprocessError, RuntimeError, OSError) as error:
        with open(os.path.join(tmp, "FAILED"), "w") as f:
            f.write(f"{error}\n")
    open(os.path.join(tmp, "done"), "w").close()
    shutil.rmtree(folder, ignore_errors=True)
    os.replace(tmp, folder)
    return folder


def run_peer(peer, files, out_dir, jobs, names):
    modules = essentia_modules() if peer == "essentia" else None
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        folders = list(pool.map(lambda f: peer_prediction(peer, f, modules), files))
    failed = 0
    for path, folder in zip(files, folders):
        target = os.path.join(out_dir, names[path])
        os.makedirs(target)
        failed += os.path.exists(os.path.join(folder, "FAILED"))
        for name in ("beats.txt", "tempo.txt", "key.txt"):
            if os.path.exists(os.path.join(folder, name)):
                shutil.copy(os.path.join(folder, name), target)
    return failed


def song_names(files):
    """Each file's results folder: its stem, or its whole name where two files share a stem
    (as the analysis tool names them)."""
    stems = collections.Counter(os.path.splitext(os.path.basename(f))[0] for f in files)
    return {f: os.path.splitext(os.path.basename(f))[0] if stems[os.path.splitext(os.path.basename(f))[0]] == 1
            else os.path.basename(f) for f in files}


# ---- scoring -----------------------------------------------------------------------------

def shown_signature(folder):
    path = os.path.join(folder, "entries.txt")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        for line in f:
            if line.startswith("signature "):
                return line.split()[1]
    return None


def read_number(path):
    if not os.path.exists(path):
        return None
    match = re.search(r"[-+]?\d+(\.\d*)?", open(path).read())
    return float(match.group(0)) if match else None


def nothing_shown(folder):
    """What an analysis showed for a recording with no beat ([] when nothing)."""
    shown = []
    for name, what in (("beats.txt", "beats"), ("downbeats.txt", "bars"), ("tempo.txt", "tempo"),
                       ("key.txt", "key"), ("tuning.txt", "tuning")):
        path = os.path.join(folder, name)
        if os.path.exists(path) and open(path).read().strip():
            shown.append(what)
    return shown


def score(eval_py, set_dir, truth, work, analyses):
    """Per analysis: per-song rows {id, meter, beat_f, ..., key_weighted} of the songs with
    beats, and {id: [what was shown]} of the songs expecting none."""
    scored = {k: v for k, v in truth.items() if v.get("expect") != "no beats"}
    silent = {k: v for k, v in truth.items() if v.get("expect") == "no beats"}
    rows = {name: [] for name in analyses}
    quiet = {name: {} for name in analyses}
    if scored:
        truth_dir = os.path.join(work, "truth", os.path.basename(os.path.normpath(set_dir)))
        shutil.rmtree(truth_dir, ignore_errors=True)
        os.makedirs(truth_dir)
        for song_id in scored:
            with open(os.path.join(truth_dir, song_id + ".json"), "w") as f:
                json.dump(scored[song_id], f)
        report = os.path.join(work, "scores-" + os.path.basename(os.path.normpath(set_dir)) + ".json")
        subprocess.run(["/usr/bin/python3", eval_py, "--truth", truth_dir, "--json", report] +
                       [f"{name}={folder}" for name, folder in analyses.items()], check=True,
                       stdout=subprocess.DEVNULL)
        with open(report) as f:
            songs = json.load(f)["songs"]
        for name in analyses:
            # A task the analysis never answers (the peers' bars, aubio's key) reads n/a, not 0.
            has_downbeats = any(row["downbeats"] is not None for row in songs[name])
            has_key = any(row["key"] is not None for row in songs[name])
            for row in songs[name]:
                t = scored[row["id"]]
                shown = shown_signature(os.path.join(analyses[name], row["id"])) if name == "ours" else None
                rows[name].append({
                    "id": row["id"], "meter": t.get("time_signature") or "?",
                    "beat_f": row["beats"][0] if row["beats"] else 0.0,
                    "beat_cmlt": row["beats"][1] if row["beats"] else 0.0,
                    "downbeat_f": (row["downbeats"] or 0.0) if has_downbeats else None,
                    "tempo_acc1": row["tempo"][0] if row["tempo"] else 0.0,
                    "tempo_acc2": row["tempo"][1] if row["tempo"] else 0.0,
                    "meter_right": None if name != "ours" else float(shown == t.get("time_signature")),
                    "shown_meter": shown,
                    "key_weighted": (row["key"][0] if row["key"] else 0.0) if "key" in t and has_key else None,
                })
    for name, folder in analyses.items():
        for song_id in silent:
            quiet[name][song_id] = nothing_shown(os.path.join(folder, song_id))
    return rows, quiet


def mean(values):
    values = [v for v in values if v is not None]
    return sum(values) / len(values) if values else None


def cell(value):
    return "n/a" if value is None else f"{value:.3f}"


def tables(set_name, rows, quiet, failures):
    """Markdown lines: the set's table, then one row per meter and analysis."""
    names = list(rows)
    count = len(next(iter(rows.values()))) if rows else 0
    lines = [f"### {set_name} ({count} songs with beats" + (f", {len(next(iter(quiet.values())))} without" if quiet and
             next(iter(quiet.values())) else "") + ")", "",
             "| metric | " + " | ".join(names) + " |", "|---|" + "---|" * len(names)]
    for key, label in METRICS:
        source = "meter_right" if key == "meter" else key
        lines.append(f"| {label} | " + " | ".join(cell(mean([r[source] for r in rows[n]])) for n in names) + " |")
    if quiet and next(iter(quiet.values())):
        lines.append("| no beat where none is (songs right) | " + " | ".join(
            f"{sum(1 for v in quiet[n].values() if not v)}/{len(quiet[n])}" for n in names) + " |")
    if any(failures.values()):
        lines.append("| peer runs that failed | " + " | ".join(str(failures.get(n, 0)) for n in names) + " |")
    meters = sorted({r["meter"] for r in next(iter(rows.values()))}, key=meter_order) if rows and count else []
    if len(meters) > 1 or meters:
        lines += ["", "| meter | songs | analysis | beat F | CMLt | downbeat F | tempo 4 % | Acc2 | meter right | key |",
                  "|---|---|---|---|---|---|---|---|---|---|"]
        for meter in meters:
            for n in names:
                group = [r for r in rows[n] if r["meter"] == meter]
                lines.append(f"| {meter} | {len(group)} | {n} | " + " | ".join(
                    cell(mean([r["meter_right" if k == "meter" else k] for r in group])) for k, _ in METRICS) + " |")
    if "ours" in rows:
        wrong = collections.Counter((r["meter"], r["shown_meter"]) for r in rows["ours"]
                                    if r["shown_meter"] != r["meter"])
        if wrong:
            lines += ["", "Meters shown wrongly (truth -> shown: songs): " +
                      ", ".join(f"{a} -> {b}: {c}" for (a, b), c in sorted(wrong.items(), key=lambda x: -x[1]))]
    if quiet and "ours" in quiet and next(iter(quiet.values())):
        shown = {k: v for k, v in quiet["ours"].items() if v}
        if shown:
            lines += ["", "Shown on recordings without a beat (ours): " +
                      "; ".join(f"{k}: {', '.join(v)}" for k, v in sorted(shown.items()))]
    return lines + [""]


def meter_order(meter):
    order = ["4/4", "3/4", "2/4", "2/2", "6/8", "9/8", "12/8", "3/8", "5/4"]
    return (order.index(meter) if meter in order else len(order), meter)


def unrendered(set_dir, measured):
    """The ids recipes.json names in the set that are not among those measured."""
    path = os.path.join(set_dir, "recipes.json")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        recipes = json.load(f)
    return [r["id"] for r in recipes if r["id"] not in measured]


def measure_set(a, set_dir):
    set_name = os.path.basename(os.path.normpath(set_dir))
    truth = truths(set_dir)
    files = [f for f in audio_files(set_dir)]
    names = song_names(files)
    files = [f for f in files if names[f] in truth]
    if not files:
        sys.exit(f"{set_dir}: no audio with truth")
    # make_other_songs.py writes every recipe before it renders a song: a set still
    # rendering, or with songs that failed, would otherwise be measured on what is there.
    missing = unrendered(set_dir, {names[f] for f in files})
    if missing:
        print(f"{set_dir}: {len(missing)} of the songs recipes.json names have no audio with truth "
              f"(still rendering, or failed; {', '.join(missing[:3])}{' ...' if len(missing) > 3 else ''}); "
              "measured without them", file=sys.stderr)
    work = os.path.abspath(a.work)
    analyses, failures = {}, {}
    if not a.no_ours:
        out = os.path.join(work, "ours", set_name)
        run_ours(a.analyser, set_dir, out, a.ours_jobs, a.reuse)
        analyses["ours"] = out
    for peer in a.peer_list:
        out = os.path.join(work, peer, set_name)
        failures[peer] = run_peer(peer, files, out, a.jobs, names)
        analyses[peer] = out
    rows, quiet = score(a.eval, set_dir, {k: v for k, v in truth.items() if k in names.values()}, work, analyses)
    lines = tables(set_name, rows, quiet, failures)
    with open(os.path.join(work, f"rows-{set_name}.json"), "w") as f:
        json.dump({"rows": rows, "quiet": quiet, "failures": failures}, f, indent=1)
    return lines


# ---- recordings ----------------------------------------------------------------------------

def relation(ours, other):
    if not ours or not other:
        return "n/a"
    for label, ratios in (("agree", [1]), ("octave", [2, 0.5, 4, 0.25]), ("3:2", [1.5, 2 / 3, 3, 1 / 3])):
        if any(abs(ours / (other * r) - 1) <= 0.04 for r in ratios):
            return label
    return "other"


def fetch_recordings(work):
    """The pieces of RECORDINGS as FLAC files in WORK/recordings (fetched once)."""
    debs = os.path.join(work, "debs")
    unpacked = os.path.join(work, "unpacked")
    pieces = os.path.join(work, "recordings")
    for folder in (debs, unpacked, pieces):
        os.makedirs(folder, exist_ok=True)
    for package, files in RECORDINGS:
        target = os.path.join(unpacked, package)
        if not os.path.isdir(target):
            if not glob.glob(os.path.join(debs, package + "_*.deb")):
                subprocess.run(["apt-get", "download", package], cwd=debs, check=True, stdout=subprocess.DEVNULL)
            deb = sorted(glob.glob(os.path.join(debs, package + "_*.deb")))[-1]
            subprocess.run(["dpkg", "-x", deb, target + ".tmp"], check=True)
            os.replace(target + ".tmp", target)
        for name in files:
            found = [p for p in glob.glob(os.path.join(target, "**", name), recursive=True)]
            if not found:
                print(f"{package}: no {name}", file=sys.stderr)
                continue
            out = os.path.join(pieces, f"{package}--{os.path.splitext(name)[0]}.flac")
            if not os.path.exists(out):
                subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", found[0], "-t", "240",
                                "-ac", "2", "-ar", "44100", out + ".tmp.flac"], check=True)
                os.replace(out + ".tmp.flac", out)
    return pieces


def measure_recordings(a):
    work = os.path.abspath(a.work)
    pieces = fetch_recordings(work)
    files = audio_files(pieces)
    names = song_names(files)
    ours = os.path.join(work, "ours", "recordings")
    run_ours(a.analyser, pieces, ours, a.ours_jobs, a.reuse)
    # Only the peers run this time are read: an earlier run's answers may lie in WORK.
    peers = {peer: os.path.join(work, peer, "recordings") for peer in a.peer_list}
    for peer, folder in peers.items():
        run_peer(peer, files, folder, a.jobs, names)
    lines = ["### recordings (Debian's game music; no exact truth)", "",
             "| piece | ours tempo | meter | within 40-240 | aubio | vs aubio | essentia.js | vs essentia.js | key ours | key essentia.js |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    counts = collections.Counter()
    for f in files:
        name = names[f]
        tempo = read_number(os.path.join(ours, name, "tempo.txt"))
        meter = shown_signature(os.path.join(ours, name))
        au, es = (read_number(os.path.join(peers[peer], name, "tempo.txt")) if peer in peers else None
                  for peer in ("aubio", "essentia"))
        key = lambda d: open(os.path.join(d, name, "key.txt")).read().strip() if d and os.path.exists(
            os.path.join(d, name, "key.txt")) else "-"
        within = tempo is not None and 40 <= tempo <= 240
        counts["within"] += within
        for peer, value in (("aubio", au), ("essentia", es)):
            counts[(peer, relation(tempo, value))] += 1
        fmt = lambda v: "-" if v is None else f"{v:.1f}"
        lines.append(f"| {name} | {fmt(tempo)} | {meter or '-'} | {'yes' if within else 'NO'} | {fmt(au)} | "
                     f"{relation(tempo, au)} | {fmt(es)} | {relation(tempo, es)} | {key(ours)} | {key(peers.get('essentia'))} |")
    lines += ["", f"{len(files)} pieces: shown tempo within 40-240 on {counts['within']}; against aubio " +
              ", ".join(f"{r} {counts[('aubio', r)]}" for r in ("agree", "octave", "3:2", "other", "n/a")) +
              "; against essentia.js " + ", ".join(f"{r} {counts[('essentia', r)]}" for r in
                                                    ("agree", "octave", "3:2", "other", "n/a")), ""]
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("sets", nargs="+")
    ap.add_argument("--analyser", default=os.path.join(ROOT, "build", "bin", "TeskFoundationAnalyseSongs"))
    ap.add_argument("--work", default="measure-work")
    ap.add_argument("--peers", default="aubio,essentia")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 4)
    ap.add_argument("--ours-jobs", type=int, default=max(1, (os.cpu_count() or 4) // 4))
    ap.add_argument("--no-ours", action="store_true", help="score the peers alone")
    ap.add_argument("--reuse", action="store_true")
    ap.add_argument("--md")
    ap.add_argument("--eval", default="/work/shared/corpus/eval.py")
    a = ap.parse_args()
    a.peer_list = [p for p in a.peers.split(",") if p and p != "none"]
    if not a.no_ours and not os.access(a.analyser, os.X_OK):
        sys.exit(f"no analysis tool at {a.analyser}: cmake --build build --target TeskFoundationAnalyseSongs")
    os.makedirs(a.work, exist_ok=True)
    if a.sets[0] == "recordings":
        if len(a.sets) == 2:
            a.work = a.sets[1]
        lines = measure_recordings(a)
    else:
        lines = []
        for set_dir in a.sets:
            lines += measure_set(a, set_dir)
    print("\n".join(lines))
    if a.md:
        with open(a.md, "a") as f:
            f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
