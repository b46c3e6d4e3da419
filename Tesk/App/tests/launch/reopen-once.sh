#!/usr/bin/env bash
# A recording opened as a song, changed and quit: the next starts with the same
# recording on the command line bring back the one autosaved song, and opening
# the recording again (File > Open, a drop) while it is open brings its
# window forward. Each run counts the document windows and the autosaved
# packages.
#   reopen-once.sh TESK OUTPUT_FOLDER
set -euo pipefail
tesk="$1"
out="$2"
for tool in ffmpeg xvfb-run; do
  command -v "$tool" > /dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/config" "$work/data" "$work/cache"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export TESK_AUDIO_OUTPUT=null
song="$work/Once Song.wav"
autosaved="$work/data/tesk/Autosave Information"
ffmpeg -v error -f lavfi -i "sine=frequency=330:duration=6" -ac 2 -ar 44100 "$song"
timeout_ms="${TESK_REOPEN_ONCE_TIMEOUT_MS:-60000}"

run() {  # run NAME AUTOMATION [ARGS...]
  local name="$1" steps="$2"; shift 2
  env -u QT_QPA_PLATFORM TESK_AUTOMATION="timeout:$timeout_ms;$steps" \
    timeout 300 xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "$tesk" "$@" \
    > "$work/$name.values" 2> "$out/$name.log" \
    || { grep -a "automation:" "$out/$name.log" | tail -n 3 >&2; echo "FAIL: the run $name ended badly" >&2; exit 1; }
}
windows() { grep -c '^[^ ].* TeskDocumentWindow "' "$work/$1.tree" || true; }
packages() { find "$autosaved" -maxdepth 1 -name '*.teskbundle' | wc -l; }
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then echo "FAIL: $1: expected $2, got $3" >&2; exit 1; fi
  echo "ok: $1"
}

# Opened, made slower (the song is edited), opened again through File > Open, quit.
run first "expect:termsWindow;check:termsAgreeBox;click:termsAgree;expect:TeskDocumentWindow;menu:Control/Slower;doc:edited:yes;menu:File/Open…;file:$song;wait:1500;tree:$work/first.tree;quit" "$song"
check "one window after opening the recording twice" 1 "$(windows first)"
check "quitting autosaves the song once" 1 "$(packages)"

for n in 2 3 4; do
  run "run$n" "expect:TeskDocumentWindow;wait:1500;doc:edited:yes;tree:$work/run$n.tree;quit" "$song"
  check "start $n shows one window" 1 "$(windows "run$n")"
  check "start $n keeps one autosaved package" 1 "$(packages)"
done
# The recording dropped onto a new, empty song window brings its song forward.
run dropped "expect:TeskDocumentWindow;menu:File/newDocument;expect:songDropWindow;drop:songDropWindow:$song;absent:songDropWindow;wait:1500;tree:$work/dropped.tree;quit" "$song"
check "the dropped recording shows one window" 1 "$(windows dropped)"
check "and keeps one autosaved package" 1 "$(packages)"
echo "reopen-once: passed"
