#!/usr/bin/env bash
# tesk's command line as a terminal user meets it: --help and --version answer
# on stdout, and an unknown option or a file that cannot be read is refused on
# stderr with its exit status, all without a display (a window would need
# one); the installed man page says what --help says; several songs open in as
# many document windows. Skipped (exit 77) where man or the X tools are missing.
#   command-line.sh TESK MAN_PAGE VERSION
set -euo pipefail
tesk="$1"
man_page="$2"
version="$3"
for tool in man xvfb-run ffmpeg sox; do
  command -v "$tool" > /dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
work="$(mktemp -d)"
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/data" "$work/cache"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export TESK_AUDIO_OUTPUT=null
fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

# run EXPECTED_STATUS ARGS...: tesk with no display at all; its output lands in
# $work/stdout and $work/stderr.
run() {
  local expected="$1" status=0
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u TESK_AUTOMATION \
    timeout 60 "$tesk" "$@" > "$work/stdout" 2> "$work/stderr" || status=$?
  [ "$status" = "$expected" ] || { cat "$work/stderr" >&2; fail "tesk $* ended with $status, not $expected"; }
}
nothing_on() { [ ! -s "$work/$1" ] || fail "tesk wrote to $1: $(cat "$work/$1")"; }

run 0 --help
[ "$(head -1 "$work/stdout")" = "Usage: tesk [OPTION...] [FILE...]" ] || fail "the help starts: $(head -1 "$work/stdout")"
for part in TESK_AUDIO_OUTPUT TESK_AUTOMATION .teskbundle "Exit status:"; do
  grep -qF -- "$part" "$work/stdout" || fail "the help does not mention $part"
done
nothing_on stderr
cp "$work/stdout" "$work/help"
run 0 -h
cmp -s "$work/stdout" "$work/help" || fail "-h and --help differ"
ok "--help prints the usage, the files, the environment"

run 0 --version
[ "$(head -1 "$work/stdout")" = "tesk $version" ] || fail "the version reads $(head -1 "$work/stdout")"
nothing_on stderr
ok "--version prints tesk $version"

# Refusals: one line per file on stderr, nothing on stdout, no window.
touch "$work/song.mp3"
run 1 "$work/Missing Song.mp3"
[ "$(cat "$work/stderr")" = "tesk: cannot open '$work/Missing Song.mp3': No such file or directory" ] \
  || fail "a missing file: $(cat "$work/stderr")"
nothing_on stdout
run 1 "$work/song.mp3/inner.flac" "$work/song.mp3" "$work/gone.wav"
[ "$(wc -l < "$work/stderr")" = 2 ] || fail "two unreadable files: $(cat "$work/stderr")"
grep -qF "tesk: cannot open '$work/song.mp3/inner.flac': Not a directory" "$work/stderr" || fail "$(cat "$work/stderr")"
grep -qF "tesk: cannot open '$work/gone.wav': No such file or directory" "$work/stderr" || fail "$(cat "$work/stderr")"
if [ "$(id -u)" -ne 0 ]; then  # root reads every file
  chmod 000 "$work/song.mp3"
  run 1 "$work/song.mp3"
  grep -qF "': Permission denied" "$work/stderr" || fail "an unreadable file: $(cat "$work/stderr")"
  chmod 644 "$work/song.mp3"
fi
ok "a file that does not exist or cannot be read is refused before any window"
run 2 --bogus "$work/song.mp3"
[ "$(head -1 "$work/stderr")" = "tesk: unknown option '--bogus'" ] || fail "an unknown option: $(cat "$work/stderr")"
nothing_on stdout
ok "an unknown option is refused with status 2"

# The man page: every paragraph and entry of the help, word for word.
LC_ALL=C MANWIDTH=1000 man --warnings -l "$man_page" > "$work/man" 2> "$work/man-warnings" || fail "man cannot read $man_page"
[ ! -s "$work/man-warnings" ] || fail "groff warns: $(cat "$work/man-warnings")"
python3 - "$work/help" "$work/man" <<'PY'
import re, sys
help_text, man = (open(p).read() for p in sys.argv[1:])
flat = lambda text: " ".join(text.split())
man = flat(man)
blocks, block = [], []
for line in help_text.splitlines()[2:]:  # the usage and summary are the man page's synopsis and name
    if not line.strip() or line.endswith(":") and not line.startswith(" "):
        blocks.append(block); block = []
    elif not line.startswith(" ") and block and not block[-1].startswith(" "):
        block.append(line)  # a paragraph goes on
    elif not line.startswith(" "):
        blocks.append(block); block = [line]
    elif re.match(r"  \S", line):  # an entry: its term, then its text
        blocks.append(block)
        term, _, text = line.strip().partition("  ")
        blocks.append([term]); block = [text]
    else:
        block.append(line)
missing = [flat(" ".join(b)) for b in blocks if flat(" ".join(b)) and flat(" ".join(b)) not in man]
if missing:
    sys.exit("FAIL: the man page lacks: " + " | ".join(missing))
PY
ok "the man page says what --help says"

# Two songs named on the command line open in two document windows.
for name in "First Song" "Second Song"; do
  sox -n -r 44100 -c 2 "$work/tone.wav" synth 3 pluck C4 pluck G4 vol 0.3
  ffmpeg -v error -y -i "$work/tone.wav" -metadata title="$name" "$work/$name.mp3"
done
status=0
env -u QT_QPA_PLATFORM \
  TESK_AUTOMATION="timeout:30000;check:termsAgreeBox;click:termsAgree;expect:TeskDocumentWindow;wait:1500;tree:$work/tree;quit" \
  timeout 120 xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "$tesk" "$work/First Song.mp3" "$work/Second Song.mp3" \
  > "$work/run.log" 2>&1 || status=$?
[ "$status" = 0 ] || { cat "$work/run.log" >&2; fail "tesk with two songs ended with $status"; }
windows="$(sed -n 's/^[A-Za-z:]* TeskDocumentWindow "\(.*\)"$/\1/p' "$work/tree" | sort | paste -sd,)"
[ "$windows" = "First Song,Second Song" ] || fail "the document windows: '$windows'"
ok "two songs open in two document windows"

# On a first start, a song document named on the command line stays open once
# the terms are agreed: no window the launch closes ends it.
python3 "$(dirname "${BASH_SOURCE[0]}")/../../../Document/tests/data/write_fixture_package.py" "$work/First Start.teskbundle"
first_home="$work/first-start"
mkdir -p "$first_home/config" "$first_home/data" "$first_home/cache"
status=0
env -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$first_home/config" XDG_DATA_HOME="$first_home/data" XDG_CACHE_HOME="$first_home/cache" \
  TESK_AUTOMATION="timeout:30000;check:termsAgreeBox;click:termsAgree;expect:TeskDocumentWindow;wait:2000;print:doc.title;print:doc.markers;quit" \
  timeout 120 xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "$tesk" "$work/First Start.teskbundle" \
  > "$work/first.log" 2>&1 || status=$?
[ "$status" = 0 ] || { cat "$work/first.log" >&2; fail "tesk on a first start with a song document ended with $status"; }
grep -qx "doc.title = First Start" "$work/first.log" && grep -qx "doc.markers = 1" "$work/first.log" \
  || { cat "$work/first.log" >&2; fail "the song document did not stay open after the terms were agreed"; }
ok "a song document opened on a first start stays open after the terms"
# Nor does the message about a file that cannot be opened, closed before the song's window.
head -c 5000 /dev/urandom > "$work/Not Audio.mp3"
status=0
env -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$first_home/config" XDG_DATA_HOME="$first_home/data" XDG_CACHE_HOME="$first_home/cache" \
  TESK_AUTOMATION="timeout:30000;expect:errorAlert;click:okButton;expect:TeskDocumentWindow;wait:2000;print:doc.title;quit" \
  timeout 120 xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "$tesk" "$work/Not Audio.mp3" "$work/First Start.teskbundle" \
  > "$work/alert.log" 2>&1 || status=$?
[ "$status" = 0 ] || { cat "$work/alert.log" >&2; fail "tesk with a file it cannot open and a song document ended with $status"; }
grep -qx "doc.title = First Start" "$work/alert.log" \
  || { cat "$work/alert.log" >&2; fail "the song document did not stay open after the message was closed"; }
ok "a song document stays open after the message about another file"

# The automation writes only in folders of the user's own: not in a folder others
# may write to, nor through a link.
shared="$work/shared"
mkdir -p "$shared" && chmod 1777 "$shared"
ln -s "$work/linked-target" "$work/linked"
for target in "$shared/tree" "$work/linked"; do
  status=0
  env -u QT_QPA_PLATFORM TESK_AUTOMATION="timeout:30000;expect:welcomeWindow;tree:$target;quit" \
    timeout 120 xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "$tesk" > "$work/refused.log" 2>&1 || status=$?
  [ "$status" = 3 ] || { cat "$work/refused.log" >&2; fail "a tree written to $target: tesk ended with $status"; }
  [ ! -e "$shared/tree" ] && [ ! -e "$work/linked-target" ] || fail "the automation wrote $target"
done
ok "the automation writes no file outside the user's own folders"
echo "1 passed, 0 failed"
