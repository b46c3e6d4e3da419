#!/usr/bin/env bash
# tesk around the message it shows when a file cannot be opened: a pipe named
# on the command line is refused in a message as tesk starts, and a quit asked
# while that message shows ends tesk; a recording at a rate tesk cannot play is
# refused with its reason; once a message over a song's window is
# answered, the keys reach that window again.
#   message-boxes.sh TESK OUTPUT_FOLDER
set -euo pipefail
tesk="$1"
out="$2"
timeout_ms="${TESK_MESSAGE_BOXES_TIMEOUT_MS:-60000}"
. "$(dirname "${BASH_SOURCE[0]}")/session.sh"
song="$work/Message.wav"
# A tone struck every half second: a steady tone is a drone, in which no beat is heard.
ffmpeg -v error -f lavfi -i "aevalsrc='0.6*sin(2*PI*330*t)*exp(-12*mod(t,0.5))':s=44100:d=6" -ac 2 "$song"
pipe="$work/Named Pipe.wav"
mkfifo "$pipe"

# A quit that is lost leaves tesk running: it is given a minute, not the usual five.
status=0
env -u QT_QPA_PLATFORM \
  TESK_AUTOMATION="timeout:$timeout_ms;expect:termsWindow;check:termsAgreeBox;click:termsAgree;expect:errorAlert;text:qt_msgbox_label:Named Pipe\.wav;quit" \
  timeout 60 xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "$tesk" "$pipe" > /dev/null 2> "$out/pipe.log" || status=$?
check "a quit asked while the start's message shows ends tesk" 0 "$status"

# A recording tesk cannot play: the message says why, not only that it failed.
low="$work/Low Rate.wav"
ffmpeg -v error -f lavfi -i "sine=frequency=330:sample_rate=4000:duration=2" "$low"
run low "expect:errorAlert;text:qt_msgbox_label:Bad Audio File;text:qt_msgbox_informativelabel:Low Rate\.wav. has 1 channel at 4000 Hz.*8000 to 384000 Hz;click:okButton;quit" "$low" || status=$?
[ "$status" = 0 ] || grep -a "automation:" "$out/low.log" | tail -n 3 >&2
check "the message names why the recording cannot be played" 0 "$status"

run song "expect:TeskDocumentWindow;doc:beats:^[1-9];menu:File/Open;file:$pipe;expect:errorAlert;click:okButton;absent:errorAlert;key:Ctrl+Return;doc:playing:yes;key:Ctrl+Return;doc:playing:no;quit" "$song" || status=$?
[ "$status" = 0 ] || grep -a "automation:" "$out/song.log" | tail -n 3 >&2
check "after the message the keys reach the song's window" 0 "$status"
echo "message-boxes: passed"
