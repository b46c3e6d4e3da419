#!/usr/bin/python3
"""How long a musician waits for tesk, measured on the real executable under a
virtual X server, on the null audio device, with fresh XDG folders:

  launch      start to the first window painted (terms already accepted), no song
  playable    a 4-minute MP3 from the command line to its window, ready to play
  by length   the same for MP3s of 1, 10 and 60 minutes (--lengths), with the
              growth per minute: what the wait owes to the song's length; and
              for each of them, in the same runs, the analysis in the window
              (its start to its end) beside the corpus tool's on the same file
              (TeskFoundationAnalyseSongs, the same controller without a
              window), run in turn with it, as the ratio window / tool, and the
              window's longest freeze meanwhile: the longest the main thread
              went without returning to its event loop, from the analysis's
              start (once the window has painted: making it is the wait for
              playable) to a second after its end (tesk measures it), and the CPU
              time its main thread spent in it (the rest was waiting: for a
              core, the disk, a lock)
  analysed    the same to the end of its analysis (no caches)
  reopen      its saved document to its window, ready to play (caches kept)
  memory      peak resident memory (/usr/bin/time -v) with a 10-minute song open
              and analysed
  memory by   the same for the songs of --memory-lengths (1, 10 and 60 minutes),
  length      with the growth per minute
  by entries  a package of the 4-minute song holding 10^3, 10^4 and 10^5
              (--entries) markers, regions, beats or chords (--entry-kinds),
              every entry in sight: opened until the window answers again,
              then zoomed in ten steps and jumped twenty times across the song
              from the scrubber (each jump scrolls the lanes to another part);
              with the cost per entry from the fewest to the most

  Tesk/App/bench/app-startup.py [--tesk build/bin/tesk] [--runs N] [--songs DIR]
                                [--lengths 1,10,60] [--memory-lengths 1,10,60]
                                [--entries 1000,10000,100000]
                                [--entry-kinds markers,regions,beats,chords]
                                [--entry-runs N] [--only-lengths]
                                [--tool build/bin/TeskFoundationAnalyseSongs]

The times come from tesk itself (TESK_TRACE_TIMING prints each moment on the
monotonic clock; the entries' times from when its automation reports each
step, which it runs from the event loop, so a busy window delays them); the
songs are made by the project's song maker with
FluidSynth and encoded by FFmpeg (kept in --songs DIR when given). Each figure
is the median of the runs, printed beside its goal.
"""
import argparse
import glob
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
SONG_MAKER = os.path.join(ROOT, "ZOLTMusicInformationRetrieval", "tools", "make_synthetic_songs.py")
GOALS = {"launch": 0.5, "playable": 1.0, "analysed": 5.0, "reopen": 0.5, "memory": 600.0}
# Seconds, at every number of entries.
ENTRY_GOALS = {"open": 3.0, "scroll": 3.0}
sys.path.insert(0, HERE)
import entries_package  # noqa: E402
# The window's analysis takes no longer than the tool's, and never freezes the window longer.
RATIO_GOAL = 1.0
FREEZE_GOAL = 0.1


def make_long_song(folder, minutes, base):
    """An MP3 of `minutes`: the 4-minute render looped by FFmpeg, so that a long
    song costs no long render."""
    mp3 = os.path.join(folder, f"song-{minutes}min.mp3")
    if not os.path.exists(mp3):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-stream_loop", "-1", "-i", base, "-t", str(minutes * 60),
                        "-b:a", "192k", "-metadata", f"title=Benchmark {minutes} min", mp3], check=True)
    return mp3


def make_song(folder, seconds, seed):
    """An MP3 of `seconds` of band music, made once per folder."""
    mp3 = os.path.join(folder, f"song-{int(seconds)}s.mp3")
    if os.path.exists(mp3):
        return mp3
    work = tempfile.mkdtemp(dir=folder)
    subprocess.run([sys.executable, SONG_MAKER, work, "--count", "1", "--seed", str(seed), "--seconds", str(seconds)],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", os.path.join(work, "syn_000.wav"), "-b:a", "192k",
                    "-metadata", f"title=Benchmark {int(seconds)} s", mp3], check=True)
    shutil.rmtree(work)
    return mp3


class Run:
    """One tesk process; its timing lines are read as they come."""

    def __init__(self, tesk, home, arguments, automation, prefix=()):
        env = dict(os.environ, XDG_CONFIG_HOME=home["config"], XDG_DATA_HOME=home["data"],
                   XDG_CACHE_HOME=home["cache"], TESK_AUDIO_OUTPUT="null", TESK_TRACE_TIMING="1",
                   TESK_AUTOMATION=automation)
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("TESK_RESOURCE_PATH", None)
        self.moments = {}
        self.seen = threading.Condition()
        self.started = time.monotonic() * 1000.0
        self.process = subprocess.Popen([*prefix, tesk, *arguments], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True)
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.process.stderr:
            if line.startswith("tesk-timing: "):
                name, _, stamp = line[len("tesk-timing: "):].strip().rpartition(" ")
                with self.seen:
                    self.moments.setdefault(name, float(stamp))
                    self.seen.notify_all()
            elif line.startswith("automation: done "):
                # When a step was done, on the same clock: the steps run from the event loop.
                with self.seen:
                    self.moments.setdefault("step " + line[len("automation: done "):].strip(),
                                            time.monotonic() * 1000.0)
                    self.seen.notify_all()
            elif line.startswith("automation: "):
                sys.stderr.write(line)
        with self.seen:
            self.seen.notify_all()

    def wait_for(self, name, timeout=300):
        """Seconds from the start to `name`."""
        deadline = time.monotonic() + timeout
        with self.seen:
            while name not in self.moments:
                if self.process.poll() is not None and not self.reader.is_alive():
                    raise RuntimeError(f"tesk ended (status {self.process.returncode}) before '{name}'")
                if time.monotonic() > deadline:
                    raise RuntimeError(f"no '{name}' within {timeout} s")
                self.seen.wait(0.5)
            return (self.moments[name] - self.started) / 1000.0

    def value(self, name, timeout=60):
        """What tesk printed for `name` (a length, not a moment); none if it measures nothing."""
        try:
            self.wait_for(name, timeout)
        except RuntimeError:
            return None
        return self.moments[name]

    def end(self, pid=None, quits=False):
        """Waits for a run whose steps quit (it saves the settings then); ends any other."""
        if quits:
            self.process.wait(60)
        elif self.process.poll() is None:
            os.kill(pid or self.process.pid, signal.SIGTERM)
        self.process.wait(60)
        self.reader.join(10)


def peak_memory(tesk, home, root, song, timeout, automation="expect:TeskDocumentWindow"):
    """Peak resident memory in MB of tesk with `song` open, to the end of its analysis."""
    usage = os.path.join(root, "time.txt")
    run = Run(tesk, home, [song], automation, prefix=("/usr/bin/time", "-v", "-o", usage))
    run.wait_for("analysis finished", timeout=timeout)
    # The caches are written and the views drawn after the last operation.
    time.sleep(3)
    children = open(f"/proc/{run.process.pid}/task/{run.process.pid}/children").read().split()
    run.end(int(children[0]))
    for line in open(usage):
        if "Maximum resident set size" in line:
            return int(line.split(":")[1]) / 1024.0
    raise RuntimeError("no peak memory in the time report")


def entries_run(tesk, home, package, kind, count, first):
    """Seconds to open the package until the window answers, and to zoom in and
    jump twenty times across the song, each beyond the automation's own pace (a
    step every 50 ms, the waits' length), and the window's thread's CPU seconds
    for each."""
    zooms = ["menu:View/Zoom In"] * 10
    jumps = [f"clickat:WaveformScrubberViewController:{80 + 45 * i},10" for i in range(20)]
    steps = ";".join([*(["check:termsAgreeBox", "click:termsAgree"] if first else []), "timeout:600000",
                      "expect:TeskDocumentWindow", f"doc:{kind}:^{count}$", "wait:500", "print:doc.title",
                      *zooms, *jumps, "wait:500", "print:doc.frame"])
    run = Run(tesk, home, [package], steps)
    try:
        pid = run.process.pid
        opened = run.wait_for("step print:doc.title", timeout=900) - 0.5
        opened_cpu = cpu_seconds(pid, pid)
        scrolled = run.wait_for("step print:doc.frame", timeout=900) - opened - 1.0 - 0.05 * (len(zooms) + len(jumps))
        scrolled_cpu = cpu_seconds(pid, pid) - opened_cpu
    finally:
        run.end()
    return opened, scrolled, opened_cpu, scrolled_cpu


def tool_seconds(tool, root, song):
    """The corpus tool's seconds for the song's analysis, from its own timing (the
    controller made to its analysis's end, as the window's analysis is timed)."""
    folder = tempfile.mkdtemp(dir=root)
    os.symlink(song, os.path.join(folder, os.path.basename(song)))
    out = os.path.join(folder, "out")
    subprocess.run([tool, folder, out], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"),
                            XDG_DATA_HOME=os.path.join(folder, "data")))
    with open(os.path.join(out, "timing.tsv")) as timing:
        seconds = float(timing.readline().split("\t")[1])
    shutil.rmtree(folder, ignore_errors=True)
    return seconds


def spread(values, digits=2):
    """The median with the lowest and highest."""
    return f"{statistics.median(values):.{digits}f} ({min(values):.{digits}f}-{max(values):.{digits}f})"


def fresh_home(root, name):
    home = {kind: os.path.join(root, name, kind) for kind in ("config", "data", "cache")}
    for folder in home.values():
        os.makedirs(folder, exist_ok=True)
    return home


def cpu_seconds(pid, thread=None):
    """User and system time of a running process and its threads (or of one thread)."""
    path = f"/proc/{pid}/stat" if thread is None else f"/proc/{pid}/task/{thread}/stat"
    with open(path) as stat:
        fields = stat.read().rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def thread_seconds(pid):
    """The CPU time and the name of each thread of a running process, by thread id."""
    times = {}
    for thread in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{thread}/comm") as comm:
                name = comm.read().strip()
            times[thread] = (cpu_seconds(pid, thread), name)
        except OSError:
            pass
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tesk", default=os.path.join(ROOT, "build", "bin", "tesk"))
    parser.add_argument("--tool", default=os.path.join(ROOT, "build", "bin", "TeskFoundationAnalyseSongs"),
                        help="the corpus tool whose analysis the window's is compared with (skipped when missing)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--songs", help="folder to keep the rendered songs in between runs")
    parser.add_argument("--lengths", default="1,10,60", help="minutes of the songs timed to playable")
    parser.add_argument("--memory-lengths", default="1,10,60",
                        help="minutes of the songs whose peak memory is measured open and analysed")
    parser.add_argument("--entries", default="1000,10000,100000",
                        help="numbers of entries of the packages opened and scrolled")
    parser.add_argument("--entry-kinds", default=",".join(entries_package.KINDS),
                        help="the kinds of entries those packages hold, one kind a package")
    parser.add_argument("--entry-runs", type=int, default=3, help="runs of each package of entries")
    parser.add_argument("--only-lengths", action="store_true",
                        help="measure only the songs of --lengths and --memory-lengths and the --entries")
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if not args.inner:
        # One virtual X server for every run, so its start is never measured.
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1600x1200x24 -nolisten tcp", sys.executable,
                               os.path.abspath(__file__), "--inner", *sys.argv[1:]])
    tesk = os.path.abspath(args.tesk)
    root = tempfile.mkdtemp(prefix="tesk-startup-")
    songs = args.songs or root
    os.makedirs(songs, exist_ok=True)
    try:
        print("Making the songs (4 and 10 minutes, FluidSynth)...", flush=True)
        song4 = make_song(songs, 240, 4)
        lengths = [int(m) for m in args.lengths.split(",") if m]
        tool = os.path.abspath(args.tool) if os.path.exists(args.tool) else None
        by_length = {}
        analysis = {}
        home = fresh_home(root, "lengths")
        for minutes in lengths:
            song = make_long_song(songs, minutes, song4)
            by_length[minutes] = []
            analysis[minutes] = {"window": [], "tool": [], "ratio": [], "freeze": [], "freeze cpu": []}
            for index in range(args.runs + 1):
                shutil.rmtree(os.path.join(home["cache"], "tesk"), ignore_errors=True)
                shutil.rmtree(os.path.join(home["data"], "tesk"), ignore_errors=True)
                # In turn, the one and the other first, so that neither always meets the machine busier.
                tool_first = tool and index % 2 == 1
                tool_time = tool_seconds(tool, root, song) if tool_first else None
                run = Run(tesk, home, [song], "check:termsAgreeBox;click:termsAgree;expect:TeskDocumentWindow"
                          if index == 0 and minutes == lengths[0] else "expect:TeskDocumentWindow")
                seconds = run.wait_for("document playable")
                finished = run.wait_for("analysis finished", timeout=120 + 30 * minutes)
                window = finished - run.wait_for("analysis began")
                freeze = run.value("longest stretch")
                freeze_cpu = run.moments.get("longest stretch cpu", 0.0)
                run.end()
                if tool and not tool_first:
                    tool_time = tool_seconds(tool, root, song)
                # The first start of each song warms the disk cache.
                if index:
                    by_length[minutes].append(seconds)
                    figures = analysis[minutes]
                    figures["window"].append(window)
                    if freeze is not None:
                        figures["freeze"].append(freeze / 1000.0)
                        figures["freeze cpu"].append(freeze_cpu / 1000.0)
                    if tool_time:
                        figures["tool"].append(tool_time)
                        figures["ratio"].append(window / tool_time)
                    print(f"    run {index}: window {window:.2f} s, tool {tool_time or 0:.2f} s, longest freeze "
                          f"{(freeze or 0) / 1000.0:.3f} s ({freeze_cpu / 1000.0:.3f} s of CPU)", flush=True)
            print(f"  {minutes} min: playable {statistics.median(by_length[minutes]):.3f} s", flush=True)
        if lengths:
            print(f"\nplayable by length (median of {args.runs} runs; goal {GOALS['playable']:.1f} s at every length)")
            for minutes in lengths:
                value = statistics.median(by_length[minutes])
                verdict = "met" if value <= GOALS["playable"] else "MISSED"
                print(f"  {minutes:3d}-minute MP3 to a playable window {value:8.3f} s  {verdict}")
            if len(lengths) > 1:
                first, last = lengths[0], lengths[-1]
                growth = (statistics.median(by_length[last]) - statistics.median(by_length[first])) / (last - first)
                print(f"  growth: {growth * 1000:.1f} ms a minute")
            print(f"\nthe analysis in the window and in the corpus tool, run in turn (median, lowest-highest of "
                  f"{args.runs} runs; load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors)")
            print(f"  goals: window / tool at most {RATIO_GOAL:.1f}, longest freeze at most {FREEZE_GOAL:.1f} s")
            print(f"  {'minutes':>7}  {'window s':>20}  {'tool s':>20}  {'window / tool':>18}  {'longest freeze s':>22}  "
                  f"{'its CPU s':>22}")
            for minutes in lengths:
                figures = analysis[minutes]
                ratio = spread(figures["ratio"]) if figures["ratio"] else "no tool"
                freeze = spread(figures["freeze"], 3) if figures["freeze"] else "not measured"
                freeze_cpu = spread(figures["freeze cpu"], 3) if figures["freeze cpu"] else "-"
                verdicts = []
                if figures["ratio"]:
                    verdicts.append("ratio met" if statistics.median(figures["ratio"]) <= RATIO_GOAL else "ratio MISSED")
                if figures["freeze"]:
                    verdicts.append("freeze met" if max(figures["freeze"]) <= FREEZE_GOAL else "freeze MISSED")
                tool_spread = spread(figures["tool"]) if figures["tool"] else "-"
                print(f"  {minutes:7d}  {spread(figures['window']):>20}  {tool_spread:>20}  {ratio:>18}  {freeze:>22}  "
                      f"{freeze_cpu:>22}  {', '.join(verdicts)}")
        memory_lengths = [int(m) for m in args.memory_lengths.split(",") if m]
        peaks = {}
        for minutes in memory_lengths:
            song = make_long_song(songs, minutes, song4)
            shutil.rmtree(os.path.join(home["cache"], "tesk"), ignore_errors=True)
            shutil.rmtree(os.path.join(home["data"], "tesk"), ignore_errors=True)
            first = not lengths and minutes == memory_lengths[0]
            peaks[minutes] = peak_memory(tesk, home, root, song, 60 + 20 * minutes,
                                         "check:termsAgreeBox;click:termsAgree;expect:TeskDocumentWindow" if first
                                         else "expect:TeskDocumentWindow")
            print(f"  {minutes} min: peak memory {peaks[minutes]:.0f} MB", flush=True)
        if memory_lengths:
            print(f"\npeak memory by length, song open and analysed (goal {GOALS['memory']:.0f} MB at every length)")
            for minutes in memory_lengths:
                verdict = "met" if peaks[minutes] <= GOALS["memory"] else "MISSED"
                print(f"  {minutes:3d}-minute MP3 {peaks[minutes]:8.0f} MB  {verdict}")
            if len(memory_lengths) > 1:
                first, last = memory_lengths[0], memory_lengths[-1]
                print(f"  growth: {(peaks[last] - peaks[first]) / (last - first):.2f} MB a minute")
        entries = [int(n) for n in args.entries.split(",") if n]
        kinds = [k for k in args.entry_kinds.split(",") if k]
        by_entries = {}
        home = fresh_home(root, "entries")
        for kind in kinds:
            for count in entries:
                package = entries_package.write_package(os.path.join(root, f"{count} {kind}.teskbundle"), song4,
                                                        240, kind, count)
                runs = []
                for index in range(args.entry_runs):
                    shutil.rmtree(os.path.join(home["cache"], "tesk"), ignore_errors=True)
                    shutil.rmtree(os.path.join(home["data"], "tesk"), ignore_errors=True)
                    runs.append(entries_run(tesk, home, package, kind, count, not by_entries and not runs))
                shutil.rmtree(package, ignore_errors=True)
                by_entries[kind, count] = tuple(statistics.median(r[i] for r in runs) for i in range(4))
                print(f"  {count} {kind}: open {by_entries[kind, count][0]:.2f} s, "
                      f"zoom and jumps {by_entries[kind, count][1]:.2f} s", flush=True)
        if by_entries:
            print(f"\npackages by entries (median of {args.entry_runs} runs; goals {ENTRY_GOALS['open']:.1f} s to open, "
                  f"{ENTRY_GOALS['scroll']:.1f} s to zoom in and jump twenty times; the window's thread's CPU seconds "
                  "in brackets)")
            for kind in kinds:
                for count in entries:
                    opened, scrolled, opened_cpu, scrolled_cpu = by_entries[kind, count]
                    verdict = "met" if opened <= ENTRY_GOALS["open"] and scrolled <= ENTRY_GOALS["scroll"] else "MISSED"
                    print(f"  {count:7d} {kind:8} open {opened:6.2f} s ({opened_cpu:5.2f})  "
                          f"zoom and jumps {scrolled:6.2f} s ({scrolled_cpu:5.2f})  {verdict}")
                if len(entries) > 1:
                    few, many = entries[0], entries[-1]
                    per = [(by_entries[kind, many][i] - by_entries[kind, few][i]) / (many - few) * 1e6 for i in (0, 1)]
                    print(f"  {kind}: {per[0]:.1f} µs more to open and {per[1]:.1f} µs more to scroll for each entry")
        if args.only_lengths:
            return
        song10 = make_song(songs, 600, 10)
        figures = {key: [] for key in GOALS}

        home = fresh_home(root, "home")
        run = Run(tesk, home, [], "check:termsAgreeBox;click:termsAgree;expect:welcomeWindow;wait:300;quit")
        run.wait_for("first window shown")
        run.end(quits=True)
        # One start to warm the disk cache, then the measured ones.
        for index in range(args.runs + 1):
            run = Run(tesk, home, [], "expect:welcomeWindow;wait:300;quit")
            seconds = run.wait_for("first window shown")
            run.end(quits=True)
            if index:
                figures["launch"].append(seconds)

        package = os.path.join(root, "Benchmark Song.teskbundle")
        for index in range(args.runs):
            # No caches, no drafts: the analysis starts from nothing each time.
            shutil.rmtree(os.path.join(home["cache"], "tesk"), ignore_errors=True)
            shutil.rmtree(os.path.join(home["data"], "tesk"), ignore_errors=True)
            run = Run(tesk, home, [song4], "expect:TeskDocumentWindow")
            figures["playable"].append(run.wait_for("document playable"))
            figures["analysed"].append(run.wait_for("analysis finished"))
            if index == args.runs - 1:
                # The untitled song is autosaved a few seconds after its analysis: that is its document.
                drafts = os.path.join(home["data"], "tesk", "Autosave Information")
                deadline = time.monotonic() + 60
                while not glob.glob(os.path.join(glob.escape(drafts), "*.teskbundle", "root.dat")):
                    if time.monotonic() > deadline:
                        raise RuntimeError("the analysed song was not autosaved")
                    time.sleep(0.5)
                # Any later change is autosaved within the delay; let it land.
                time.sleep(7)
                draft = os.path.dirname(glob.glob(os.path.join(glob.escape(drafts), "*.teskbundle", "root.dat"))[0])
                shutil.copytree(draft, package)
            run.end()
            print(f"  run {index + 1}: playable {figures['playable'][-1]:.2f} s, analysed {figures['analysed'][-1]:.2f} s",
                  flush=True)
        shutil.rmtree(os.path.join(home["data"], "tesk"), ignore_errors=True)

        for index in range(args.runs):
            run = Run(tesk, home, [package], "expect:TeskDocumentWindow")
            figures["reopen"].append(run.wait_for("document playable"))
            run.end()
            shutil.rmtree(os.path.join(home["data"], "tesk"), ignore_errors=True)

        shutil.rmtree(os.path.join(home["cache"], "tesk"), ignore_errors=True)
        figures["memory"].append(peak_memory(tesk, home, root, song10, 600))

        rows = [("launch", "launch to the first window, no song", "s"),
                ("playable", "4-minute MP3 to a playable window", "s"),
                ("analysed", "4-minute MP3 to the end of its analysis", "s"),
                ("reopen", "its saved document to a playable window", "s"),
                ("memory", "peak memory, 10-minute song analysed", "MB")]
        print(f"\ntesk start-up ({os.cpu_count()} processors, median of {args.runs} runs)")
        print(f"{'':44} {'measured':>10} {'goal':>10}")
        for key, what, unit in rows:
            value = statistics.median(figures[key])
            verdict = "met" if value <= GOALS[key] else "MISSED"
            shown = f"{value:8.0f}" if unit == "MB" else f"{value:8.3f}"
            print(f"{what:44} {shown} {unit:2} {GOALS[key]:6.1f} {unit:2}  {verdict}")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
