#!/usr/bin/python3
"""What playing costs the whole process, the way a musician plays: tesk itself
under a virtual X server on the null audio device, its window showing the
analysed song, playing at a speed and a transposition set through its
toolbar, from the song's beginning. Its CPU time over 20 s of playing (from
/proc) is set against the `rubberband` tool's for the same stretch of the same
file, both per second of sound made; the ratio is printed beside its goal (at
most 1.2). The window's thread, the clock thread (which fires the main queue's
timers) and the render thread (which runs the stretcher) are printed apart,
and the render thread's share over the tool's: what is left above 1 there is
the stretcher's and the render path's, the rest of the ratio the window's and
the other threads'. The output's drop-outs while measuring are counted too.

  Tesk/App/bench/playback-cpu.py [--tesk build/bin/tesk] [--against OTHER/bin/tesk] [--songs DIR]
                                 [--seconds 20] [--rounds 3] [--lead-in SECONDS] [--settings 1,4]
                                 [--cases 1.0:0,0.75:2] [--layout Tabbing]

By default it plays six settings: 1.0 in the Practice and in the Tabbing
layout (the spectrogram and the notes shown), 0.75, 0.5, 0.75 two semitones
up, and 0.75 with the isolation effect on (Solo); --settings picks some of
them by number; --cases plays speed:semitones pairs in --layout instead.
Each round plays every setting once and runs the
tool once per stretch, so that each ratio is taken within one round; the
machine's load moves the tool's figure as much as tesk's. After the rounds a
summary gives the median ratios and the window thread's range per setting.
--against plays another build of tesk in the same rounds, right after this
one, and prints its rows beside (a before and after under the same load); it
needs a build whose automation reads the drop-outs (doc.dropOuts).
--lead-in plays that long before the measure starts (1 s by default): from
about half the view's width in, the view follows the playhead, and every lane
scrolls with it.

The tool runs with the engine and mode the player uses at its default quality
("Best": the finer R3 engine, real-time mode).
"""
import argparse
import atexit
import importlib.util
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
GOAL = 1.2
# name, speed, semitones, layout, isolation
SETTINGS = [("1.0, Practice", 1.0, 0, "Practice", False), ("1.0, Tabbing", 1.0, 0, "Tabbing", False),
            ("0.75", 0.75, 0, "Practice", False), ("0.5", 0.5, 0, "Practice", False),
            ("0.75, +2 semitones", 0.75, 2, "Practice", False), ("0.75, isolation on", 0.75, 0, "Practice", True)]


def startup_module():
    spec = importlib.util.spec_from_file_location("app_startup", os.path.join(HERE, "app-startup.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def slider_position(speed):
    # The speed slider runs 0..1000: 0.25 + position / 1000 up to 1.0.
    return int(round((speed - 0.25) * 1000))


def play_in_tesk(startup, tesk, home, song, speed, semitones, seconds, first, lead_in=1.0, layout="Practice", isolation=False):
    steps = []
    if first:
        steps += ["check:termsAgreeBox", "click:termsAgree"]
    steps += ["expect:TeskDocumentWindow", "timeout:600000", "doc:chords:^[1-9]", "timeout:10000", "wait:3000",
              "menu:Song/Practice", "click:TeskPlaybackSpeedItem", f"set:speedSlider:{slider_position(speed)}",
              f"doc:speed:^{speed:g}", "key:Escape"]
    # The document keeps its transposition and the effect's setting: every play sets both.
    steps += ["click:TeskTransposeItem", f"set:transposeSlider:{semitones}", "key:Escape"]
    steps += ["click:TeskIsolationItem", f"click:effect.{'Solo' if isolation else 'Off'}",
              f"doc:isolating:^{'yes' if isolation else 'no'}", "key:Escape"]
    if layout != "Practice":
        steps += [f"menu:Song/{layout}"]
    # A document reopens where it stopped: every play starts from the beginning.
    steps += ["menu:Control/Go to Beginning", "wait:1500", "click:TeskPlayButtonItem", "doc:playing:yes",
              f"wait:{int(lead_in * 1000)}", "print:doc.dropOuts", "print:doc.frame", f"wait:{int(seconds * 1000)}",
              "print:doc.dropOuts", "print:doc.frame", "click:TeskPlayButtonItem", "quit"]
    env = dict(os.environ, XDG_CONFIG_HOME=home["config"], XDG_DATA_HOME=home["data"], XDG_CACHE_HOME=home["cache"],
               TESK_AUDIO_OUTPUT="null", TESK_AUTOMATION=";".join(steps))
    env.pop("QT_QPA_PLATFORM", None)
    # What the steps print comes on the same pipe as the automation's progress.
    process = subprocess.Popen([tesk, song], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    marks = []
    drop_outs = []
    for line in process.stdout:
        if line.startswith("doc.dropOuts = "):
            drop_outs.append(int(line.split("=")[1]))
        elif line.startswith("automation: done print:doc.frame"):
            marks.append((time.monotonic(), startup.cpu_seconds(process.pid), startup.thread_seconds(process.pid)))
        elif line.startswith("automation: ") and "done" not in line:
            sys.stderr.write(line)
    process.wait(120)
    if len(marks) != 2 or len(drop_outs) != 2:
        raise RuntimeError(f"tesk ended (status {process.returncode}) before it had played")
    (start, cpu0, threads0), (end, cpu1, threads1) = marks
    wall = end - start
    spent = {thread: seconds - threads0.get(thread, (0.0, name))[0] for thread, (seconds, name) in threads1.items()}
    # The window's thread is the process's first; the clock thread, which fires
    # the timers of the main queue, is named; the render thread, which runs the
    # stretcher, is the busiest of the others.
    main_thread = spent.pop(str(process.pid), 0.0)
    clock_thread = sum(spent.pop(thread) for thread, (_, name) in threads1.items()
                       if name == "Platform.clock" and thread in spent)
    render_thread = max(spent.values(), default=0.0)
    return (cpu1 - cpu0) / wall, main_thread / wall, clock_thread / wall, render_thread / wall, drop_outs[-1] - drop_outs[0]


def tool_share(wav, speed, semitones, song_seconds):
    """The tool's CPU per second of the sound it makes."""
    out = tempfile.mktemp(suffix=".wav")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(["rubberband", "-3", "-R", "-q", "-t", f"{1 / speed:.6f}", "-p", str(semitones), wav, out],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    os.remove(out)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu / (song_seconds / speed)


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else 0.5 * (ordered[middle - 1] + ordered[middle])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tesk", default=os.path.join(ROOT, "build", "bin", "tesk"))
    parser.add_argument("--against", help="another build of tesk played in the same rounds")
    parser.add_argument("--songs", help="folder to keep the rendered song in between runs")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--lead-in", type=float, default=1.0)
    parser.add_argument("--settings", help="which of the six settings, by number from 1, comma-separated")
    parser.add_argument("--cases", help="speed:semitones, comma-separated, in --layout")
    parser.add_argument("--layout", default="Practice", help="the Song menu's view to play --cases in")
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if not args.inner:
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1600x1200x24 -nolisten tcp", sys.executable,
                               os.path.abspath(__file__), "--inner", *sys.argv[1:]])
    startup = startup_module()
    root = tempfile.mkdtemp(prefix="tesk-playback-")
    # The home and the songs made here go with the run.
    atexit.register(shutil.rmtree, root, True)
    songs = args.songs or root
    os.makedirs(songs, exist_ok=True)
    mp3 = startup.make_song(songs, 240, 4)
    wav = os.path.join(songs, "song-240s.wav")
    if not os.path.exists(wav):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", mp3, wav], check=True)
    builds = [("", os.path.abspath(args.tesk))]
    if args.against:
        builds.append(("against", os.path.abspath(args.against)))
    # Each build its own home, so that each analyses the song once and reopens it.
    homes = {label: startup.fresh_home(root, f"home-{label or 'this'}") for label, _ in builds}
    settings = SETTINGS
    if args.settings:
        settings = [SETTINGS[int(number) - 1] for number in args.settings.split(",")]
    if args.cases:
        settings = [(f"{float(speed)}{f', {int(semitones):+d} semitones' if int(semitones) else ''}, {args.layout}",
                     float(speed), int(semitones), args.layout, False)
                    for speed, semitones in (case.split(":") for case in args.cases.split(","))]
    print(f"playing {args.seconds:g} s of a 4-minute song (WAV) after {args.lead_in:g} s against `rubberband -3 -R` "
          f"on the same file, {args.rounds} rounds, load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors")
    header = (f"{'round':>5} {'setting':<20} {'build':<8} {'tesk core':>9} {'window':>7} {'clock':>6} {'render':>7} "
              f"{'tool core':>9} {'ratio':>6} {'render/tool':>11} {'drop-outs':>9} {'goal':>5}")
    print(header)
    first = {label: True for label, _ in builds}
    rows = {}
    for round_number in range(1, args.rounds + 1):
        tools = {}
        for name, speed, semitones, layout, isolation in settings:
            if (speed, semitones) not in tools:
                tools[(speed, semitones)] = tool_share(wav, speed, semitones, 240)
            tool = tools[(speed, semitones)]
            for label, tesk in builds:
                app, window, clock, render, drop_outs = play_in_tesk(startup, tesk, homes[label], wav, speed, semitones, args.seconds,
                                                          first[label], args.lead_in, layout, isolation)
                first[label] = False
                ratio = app / tool if tool > 0 else float("inf")
                render_ratio = render / tool if tool > 0 else float("inf")
                rows.setdefault((name, label), []).append((ratio, render_ratio, window, drop_outs))
                verdict = "met" if ratio <= GOAL else "MISSED"
                print(f"{round_number:5d} {name:<20} {label or 'this':<8} {app:9.3f} {window:7.3f} {clock:6.3f} "
                      f"{render:7.3f} {tool:9.3f} {ratio:6.2f} {render_ratio:11.2f} {drop_outs:9d} {GOAL:5.1f}  {verdict}  "
                      f"(load {os.getloadavg()[0]:.1f})", flush=True)
    print(f"load average afterwards {os.getloadavg()[0]:.1f}")
    print(f"\nmedians over {args.rounds} rounds:")
    print(f"{'setting':<20} {'build':<8} {'whole/tool':>10} {'render/tool':>11} {'window thread (core)':>21} {'drop-outs':>9}")
    for name, *_ in settings:
        for label, _ in builds:
            figures = rows[(name, label)]
            windows = [figure[2] for figure in figures]
            print(f"{name:<20} {label or 'this':<8} {median([figure[0] for figure in figures]):10.2f} "
                  f"{median([figure[1] for figure in figures]):11.2f} {min(windows):15.3f}–{max(windows):.3f} "
                  f"{sum(figure[3] for figure in figures):9d}")


if __name__ == "__main__":
    main()
