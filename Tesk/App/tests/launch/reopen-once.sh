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
timeout_ms="${TESK_REOPEN_ONCE_TIMEOUT_MS:-60000}"
. "$(dirname "${BASH_SOURCE[0]}")/session.sh"
song="$work/Once Song.wav"
autosaved="$work/data/tesk/Autosave Information"
ffmpeg -v error -f lavfi -i "sine=frequency=330:duration=6" -ac 2 -ar 44100 "$song"

# Every run here must end well.
run_or_fail() {  # run_or_fail NAME AUTOMATION [ARGS...]
  run "$@" || { grep -a "automation:" "$out/$1.log" | tail -n 3 >&2; echo "FAIL: the run $1 ended badly" >&2; exit 1; }
}
windows() { grep -c '^[^ ].* TeskDocumentWindow "' "$work/$1.tree" || true; }
packages() { find "$autosaved" -maxdepth 1 -name '*.teskbundle' | wc -l; }

# Opened, made slower (the song is edited), opened again through File > Open, quit.
run_or_fail first "expect:termsWindow;check:termsAgreeBox;click:termsAgree;expect:TeskDocumentWindow;menu:Control/Slower;doc:edited:yes;menu:File/Open…;file:$song;wait:1500;tree:$work/first.tree;quit" "$song"
check "one window after opening the recording twice" 1 "$(windows first)"
check "quitting autosaves the song once" 1 "$(packages)"

for n in 2 3 4; do
  run_or_fail "run$n" "expect:TeskDocumentWindow;wait:1500;doc:edited:yes;tree:$work/run$n.tree;quit" "$song"
  check "start $n shows one window" 1 "$(windows "run$n")"
  check "start $n keeps one autosaved package" 1 "$(packages)"
done
# The recording dropped onto a new, empty song window brings its song forward.
run_or_fail dropped "expect:TeskDocumentWindow;menu:File/newDocument;expect:songDropWindow;drop:songDropWindow:$song;absent:songDropWindow;wait:1500;tree:$work/dropped.tree;quit" "$song"
check "the dropped recording shows one window" 1 "$(windows dropped)"
check "and keeps one autosaved package" 1 "$(packages)"
echo "reopen-once: passed"
