#!/usr/bin/env bash
# Letting a song go with the real tesk: a recording's song, changed and quit,
# comes back at the next start; its window closed without saving, it is gone at
# the start after. Quitting when no autosave can be written (a file where the
# autosave folder should be) asks, and either answer that quits does. A damaged
# bindings file is kept aside and named once; an edit that cannot be saved is
# named with the folder that is missing. Each run counts the document
# windows and the autosaved packages.
#   let-go.sh TESK OUTPUT_FOLDER
set -euo pipefail
tesk="$1"
out="$2"
timeout_ms="${TESK_LET_GO_TIMEOUT_MS:-60000}"
. "$(dirname "${BASH_SOURCE[0]}")/session.sh"
song="$work/Let Go.wav"
autosaved="$work/data/tesk/Autosave Information"
# A tone struck every half second: a steady tone is a drone, in which no beat is heard.
ffmpeg -v error -f lavfi -i "aevalsrc='0.6*sin(2*PI*330*t)*exp(-12*mod(t,0.5))':s=44100:d=6" -ac 2 "$song"

run_or_fail() {  # run_or_fail NAME AUTOMATION [ARGS...]
  run "$@" || { grep -a "automation:" "$out/$1.log" | tail -n 3 >&2; echo "FAIL: the run $1 ended badly" >&2; exit 1; }
}
windows() { grep -c '^[^ ].* TeskDocumentWindow "' "$work/$1.tree" || true; }
packages() { find "$autosaved" -maxdepth 1 -name '*.teskbundle' 2> /dev/null | wc -l; }
pictures() {  # pictures NAME: the front window in both palettes
  echo "wait:300;shot:$out/$1-light.png;appearance:dark;wait:300;shot:$out/$1-dark.png;appearance:light"
}

run_or_fail first "expect:termsWindow;check:termsAgreeBox;click:termsAgree;expect:TeskDocumentWindow;doc:beats:^[1-9];key:Ctrl+Shift+M;doc:markers:^1$;quit" "$song"
check "quitting autosaves the song" 1 "$(packages)"

# Restored untitled with its marker; Close asks, and Close Without Saving lets it go.
# The last window closed ends the application.
run_or_fail restored "expect:TeskDocumentWindow;doc:markers:^1$;doc:edited:yes;doc:file:^$;wait:1000;menu:File/closeWindow;expect:closeSongQuestion;$(pictures document-close-question);click:closeWithoutSavingButton;absent:TeskDocumentWindow;wait:5000"
check "closing without saving takes the autosaved copy away" 0 "$(packages)"

run_or_fail again "wait:2500;tree:$work/again.tree;quit"
check "the next start brings no song back" 0 "$(windows again)"

# No autosave can be written: the song's window says so once, a few seconds
# after it opens; then Quit asks; Cancel keeps the song, Quit Anyway quits.
rm -rf "$autosaved"
echo "not a folder" > "$autosaved"
run_or_fail unwritable "expect:TeskDocumentWindow;doc:beats:^[1-9];expect:errorSheet;click:okButton;absent:errorSheet;menu:Control/dropMarker;doc:markers:^1$;menu:File/terminate;expect:autosaveFailedQuestion;$(pictures quit-autosave-failed);click:cancelButton;absent:autosaveFailedQuestion;doc:edited:yes;menu:File/terminate;expect:autosaveFailedQuestion;click:quitAnywayButton;wait:10000" "$song"
check "the autosave folder's place is left as it was" "not a folder" "$(cat "$autosaved")"

# Save As… puts it elsewhere, and quitting goes on.
saved="$work/Saved Elsewhere.teskbundle"
run_or_fail saved "expect:TeskDocumentWindow;doc:beats:^[1-9];expect:errorSheet;click:okButton;absent:errorSheet;menu:Control/dropMarker;doc:markers:^1$;menu:File/terminate;expect:autosaveFailedQuestion;click:saveAsButton;file:$saved;wait:10000" "$song"
check "Save As writes the package elsewhere" yes "$([ -f "$saved/root.dat" ] && echo yes || echo no)"

# A damaged bindings file: kept aside, named once.
rm -f "$autosaved"
bindings="$work/data/tesk/commands.teskremote"
printf 'keyDown(space) {\n  togglePlayback()\n}\n\nthis is not a binding\n' > "$bindings"
run_or_fail damaged "expect:bindingsKeptAsideAlert;text:qt_msgbox_informativelabel:commands\.teskremote\.unreadable;$(pictures remote-control-bindings-kept-aside);print:qt_msgbox_informativelabel;click:okButton;absent:bindingsKeptAsideAlert;quit"
check "the damaged file is kept aside" yes "$([ -f "$bindings.unreadable" ] && echo yes || echo no)"
run_or_fail undamaged "wait:2500;tree:$work/undamaged.tree;quit"
check "the next start says nothing more" 0 "$(grep -c bindingsKeptAsideAlert "$work/undamaged.tree" || true)"

# The bindings file a link into a folder not made yet: an edit in the
# configuration window cannot be saved, and says so with the folder; once the
# folder is there, the next start's edit is saved through the link.
rm -f "$bindings" "$bindings.unreadable"
ln -s "$work/dotfiles/commands.teskremote" "$bindings"
edit="menu:Edit/showPlaybackCommandEditorWindow;expect:remoteControlWindow;clickat:bindingList:60,14;key:Delete"
run_or_fail unsaved "expect:TeskDocumentWindow;$edit;expect:bindingsFileProblemAlert;text:qt_msgbox_informativelabel:dotfiles.*is missing;$(pictures remote-control-bindings-not-saved);print:qt_msgbox_informativelabel;click:okButton;absent:bindingsFileProblemAlert;quit"
check "nothing was written" no "$([ -e "$work/dotfiles" ] && echo yes || echo no)"
mkdir "$work/dotfiles"
run_or_fail linked "expect:TeskDocumentWindow;$edit;wait:2000;tree:$work/linked.tree;quit"
check "the edit is saved through the link" yes "$([ -f "$work/dotfiles/commands.teskremote" ] && [ -L "$bindings" ] && echo yes || echo no)"
check "and says nothing" 0 "$(grep -c bindingsFileProblemAlert "$work/linked.tree" || true)"
echo "let-go: passed"
