#!/usr/bin/env bash
# The tesk executable as a user meets it, under a virtual X server with fresh
# folders: the terms come first, declining quits before any other window,
# agreeing leads on and is remembered, the run counter counts, and a song named
# on the command line opens in its document window and is analysed.
#   app-launch.sh TESK OUTPUT_FOLDER
set -euo pipefail
tesk="$1"
out="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/config" "$work/data" "$work/cache"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export TESK_AUDIO_OUTPUT=null
defaults="$work/config/tesk/UserDefaults.json"

run() {  # run AUTOMATION [ARGS...]
  local steps="$1"; shift
  env -u QT_QPA_PLATFORM TESK_AUTOMATION="$steps" \
    timeout 120 xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "$tesk" "$@"
}
value() {  # value KEY: the stored user default, or "absent"
  python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(json.dumps(d.get(sys.argv[2], "absent")))' "$defaults" "$1"
}
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then echo "FAIL: $1: expected $2, got $3" >&2; exit 1; fi
  echo "ok: $1"
}

run "expect:termsWindow;shot:$out/launch-terms.png;click:termsDecline"
check "declining quits" 0 $?
check "the run is counted" 1 "$(value TeskRunCount)"
check "declining stores nothing" '"absent"' "$(value AcceptedEULA)"

run "check:termsAgreeBox;click:termsAgree;expect:welcomeWindow;absent:termsWindow;wait:500;shot:$out/launch-welcome.png;quit"
check "agreeing is remembered" true "$(value AcceptedEULA)"
check "the second run is counted" 2 "$(value TeskRunCount)"

run "expect:welcomeWindow;absent:termsWindow;quit"
check "the terms are not shown again" 3 "$(value TeskRunCount)"

# A song from the command line opens as an untitled document and is analysed.
song="$work/Command Line Song.mp3"
sox -n -r 44100 -c 2 "$work/song.wav" synth 8 pluck C4 pluck E4 pluck G4 vol 0.3
ffmpeg -v error -y -i "$work/song.wav" -metadata title="Command Line Song" "$song"
# Its window shows the music view; a failed step ends tesk with 3.
status=0
run "absent:welcomeWindow;expect:TeskDocumentWindow;expect:ZOLTSpectrogramViewController;wait:4000;shot:$out/launch-song.png;quit" "$song" || status=$?
if [ "$status" = 3 ]; then
  echo "FAIL: no document window with its music view for the song" >&2
  exit 1
fi
echo "ok: the song opens in its document window"
if [ -z "$(find "$work/cache/tesk" -type f -print -quit)" ]; then
  echo "FAIL: the song was not analysed (no caches in $work/cache/tesk)" >&2
  exit 1
fi
echo "ok: a song on the command line is analysed"
echo "1 passed, 0 failed"
