#!/usr/bin/python3
"""What tesk still spends once a long song's analysis has finished: the real
executable under a virtual X server on the null audio device, with fresh XDG
folders (no caches, no drafts), opening a generated song of each length and
doing nothing else. From the "analysis finished" moment on, the CPU time of
the process and of each thread is read from /proc every quarter second for
--seconds; printed are the CPU-seconds it spent in all, the cores in the first
second and in the rest, the CPU-seconds it spent after the first second, the busiest
threads there, and when it last spent more than a tenth of a core. Goal: no
work left running a second after the analysis (the rest at most 0.05 of a
core, the idle window's and the clock's wake-ups).

  Tesk/App/bench/after-analysis-cpu.py [--tesk build/bin/tesk] [--songs DIR]
                                       [--lengths 60] [--seconds 20] [--runs 1]

The songs are those of app-startup.py (the 4-minute render looped by FFmpeg).
"""
import argparse
import atexit
import importlib.util
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
GOAL = 0.05
BUSY = 0.1
STEP = 0.25


def startup_module():
    spec = importlib.util.spec_from_file_location("app_startup", os.path.join(HERE, "app-startup.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def after_analysis(startup, tesk, root, song, seconds, minutes):
    home = startup.fresh_home(root, f"home-{minutes}-{time.monotonic_ns()}")
    run = startup.Run(tesk, home, [song], "check:termsAgreeBox;click:termsAgree;expect:TeskDocumentWindow")
    analysed = run.wait_for("analysis finished", timeout=120 + 30 * minutes)
    pid = run.process.pid
    samples = [(time.monotonic(), startup.cpu_seconds(pid), startup.thread_seconds(pid))]
    while samples[-1][0] - samples[0][0] < seconds:
        time.sleep(STEP)
        samples.append((time.monotonic(), startup.cpu_seconds(pid), startup.thread_seconds(pid)))
    run.end()
    start = samples[0]
    one = min(samples, key=lambda s: abs(s[0] - start[0] - 1.0))
    end = samples[-1]
    first_core = (one[1] - start[1]) / (one[0] - start[0])
    rest_seconds = end[1] - one[1]
    rest_core = rest_seconds / (end[0] - one[0])
    last_busy = 0.0
    for before, after in zip(samples, samples[1:]):
        if (after[1] - before[1]) / (after[0] - before[0]) > BUSY:
            last_busy = after[0] - start[0]
    threads = []
    for thread, (spent, name) in end[2].items():
        spent -= one[2].get(thread, (0.0, name))[0]
        if spent > 0:
            threads.append((spent, f"{name}/{thread}" if thread != str(pid) else "window"))
    threads.sort(reverse=True)
    return analysed, end[1] - start[1], first_core, rest_core, rest_seconds, last_busy, threads[:3]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tesk", default=os.path.join(ROOT, "build", "bin", "tesk"))
    parser.add_argument("--songs", help="folder to keep the rendered songs in between runs")
    parser.add_argument("--lengths", default="60", help="minutes of the songs, comma-separated")
    parser.add_argument("--seconds", type=float, default=20, help="how long to watch after the analysis")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if not args.inner:
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1600x1200x24 -nolisten tcp", sys.executable,
                               os.path.abspath(__file__), "--inner", *sys.argv[1:]])
    startup = startup_module()
    root = tempfile.mkdtemp(prefix="tesk-after-analysis-")
    atexit.register(shutil.rmtree, root, True)
    songs = args.songs or root
    os.makedirs(songs, exist_ok=True)
    song4 = startup.make_song(songs, 240, 4)
    tesk = os.path.abspath(args.tesk)
    print(f"after the analysis, {args.seconds:g} s watched, fresh caches each run, load average "
          f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} processors")
    print(f"{'minutes':>7} {'analysed s':>10} {'cpu-s':>6} {'first s core':>12} {'rest core':>9} {'rest cpu-s':>10} "
          f"{'busy until s':>12} {'goal':>5}  busiest after the first second")
    for minutes in (int(m) for m in args.lengths.split(",") if m):
        song = song4 if minutes == 4 else startup.make_long_song(songs, minutes, song4)
        for _ in range(args.runs):
            analysed, total, first, rest, rest_seconds, busy, threads = after_analysis(startup, tesk, root, song,
                                                                                args.seconds, minutes)
            verdict = "met" if rest <= GOAL else "MISSED"
            busiest = ", ".join(f"{name} {spent:.2f}" for spent, name in threads)
            print(f"{minutes:7d} {analysed:10.1f} {total:6.2f} {first:12.3f} {rest:9.3f} {rest_seconds:10.2f} {busy:12.2f} "
                  f"{GOAL:5.2f}  {verdict}  {busiest}", flush=True)
    print(f"load average afterwards {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
