#!/usr/bin/env bash
# Two tesk processes on one song package, as when it is opened twice: the
# first adds a marker and saves; the second, which only played meanwhile,
# adds a region later and saves. The second is told that the file changed
# and asked; it reverts, and the package keeps the first one's marker. Then
# again with the second on a link to the package, and with both saving at once.
#   two-writers.sh TESK OUTPUT_FOLDER
set -euo pipefail
tesk="$1"
out="$2"
timeout_ms="${TESK_TWO_WRITERS_TIMEOUT_MS:-60000}"
. "$(dirname "${BASH_SOURCE[0]}")/session.sh"
song="$work/Two Writers.wav"
package="$work/Two Writers.teskbundle"
# A tone struck every half second: a steady tone is a drone, in which no beat is heard.
ffmpeg -v error -f lavfi -i "aevalsrc='0.6*sin(2*PI*220*t)*exp(-12*mod(t,0.5))':s=44100:d=8" -ac 2 "$song"

value() { sed -n "s/^$2 = //p" "$work/$1.values" | tail -n 1; }

run made "expect:termsWindow;check:termsAgreeBox;click:termsAgree;expect:TeskDocumentWindow;doc:beats:^[1-9];wait:500;menu:File/Save;file:$package;doc:edited:no;quit" "$song"
check "the package is made" yes "$([ -f "$package/root.dat" ] && echo yes || echo no)"

# The second starts with the first; it plays, then waits until the first saved.
run first "expect:TeskDocumentWindow;wait:3000;menu:Song/Practice;click:TeskMarkersItemGroup.place;doc:markers:^1$;menu:File/Save;doc:edited:no;print:doc.markers;wait:500;quit" "$package" &
first=$!
second_status=0
run second "expect:TeskDocumentWindow;key:Space;doc:playing:yes;wait:1500;key:Space;doc:playing:no;doc:edited:no;wait:14000;menu:Song/Practice;click:TeskRegionsItemGroup.place;doc:regions:^1$;menu:File/Save;expect:changedOnDiskSheet;wait:300;shot:$out/document-changed-on-disk-light.png;appearance:dark;wait:300;shot:$out/document-changed-on-disk-dark.png;appearance:light;click:revertButton;absent:changedOnDiskSheet;doc:markers:^1$;doc:regions:^0$;doc:edited:no;print:doc.markers;print:doc.regions;quit" "$package" || second_status=$?
wait "$first" || { grep -a "automation:" "$out/first.log" | tail -n 3 >&2; echo "FAIL: the first ended badly" >&2; exit 1; }
[ "$second_status" = 0 ] || grep -a "automation:" "$out/second.log" | tail -n 3 >&2
check "the first saved its marker" 1 "$(value first doc.markers)"
check "the second ended" 0 "$second_status"
check "the second reverted to the marker" 1 "$(value second doc.markers)"

run reopened "expect:TeskDocumentWindow;wait:500;print:doc.markers;print:doc.regions;quit" "$package"
check "the package keeps the marker" 1 "$(value reopened doc.markers)"
check "and no region was written over it" 0 "$(value reopened doc.regions)"

# A damaged view-settings member: the song opens with that member's defaults and says which.
damaged="$work/Damaged Song.teskbundle"
cp -r "$package" "$damaged"
printf '{"songViewMode": ' > "$damaged/viewport.mac.json"
rm -f "$damaged/playback.json" && mkdir "$damaged/playback.json"
run damaged "expect:TeskDocumentWindow;expect:readProblemsSheet;wait:300;shot:$out/document-read-problems-light.png;appearance:dark;wait:300;shot:$out/document-read-problems-dark.png;appearance:light;click:okButton;absent:readProblemsSheet;print:doc.markers;quit" "$damaged"
check "the damaged song opens with its marker" 1 "$(value damaged doc.markers)"

# The same through a link to the package: the second opens the link, which a
# save never changes, and is still told that the first saved.
link="$work/Linked Song.teskbundle"
ln -s "$package" "$link"
alone
run linked-first "expect:TeskDocumentWindow;wait:3000;menu:Song/Practice;menu:Control/Next Bar;wait:300;click:TeskMarkersItemGroup.place;doc:markers:^2$;menu:File/Save;doc:edited:no;wait:500;quit" "$package" &
first=$!
second_status=0
run linked-second "expect:TeskDocumentWindow;doc:markers:^1$;wait:14000;menu:Song/Practice;click:TeskRegionsItemGroup.place;doc:regions:^1$;menu:File/Save;expect:changedOnDiskSheet;click:revertButton;absent:changedOnDiskSheet;doc:markers:^2$;doc:regions:^0$;doc:edited:no;print:doc.markers;quit" "$link" || second_status=$?
wait "$first" || { grep -a "automation:" "$out/linked-first.log" | tail -n 3 >&2; echo "FAIL: the first ended badly" >&2; exit 1; }
[ "$second_status" = 0 ] || grep -a "automation:" "$out/linked-second.log" | tail -n 3 >&2
check "through the link, the second ended" 0 "$second_status"
check "through the link, the second reverted to both markers" 2 "$(value linked-second doc.markers)"
check "the link is still a link" yes "$([ -L "$link" ] && echo yes || echo no)"

# Both save at once: each edits, then saves while another holder keeps the
# package locked, so both pass the check before writing and wait together for
# the exchange. One lands; the other finds it under the lock, is asked and
# reverts to it. Which one wins is the system's choice: the one without a sheet
# ends at the step that looks for it.
command -v flock > /dev/null || { echo "skipped: flock is not installed"; exit 77; }
rm -f "$work/release"
# (Let go after two minutes at most, should this script end before it says so.)
timeout 120 flock "$package" sh -c 'while [ ! -e "$1" ]; do sleep 0.1; done' - "$work/release" &
holder=$!
after_save() {
  echo "print:doc.edited;menu:File/Save;wait:4000;tree:$work/$1.tree;print:doc.markers;print:doc.regions;timeout:3000;click:revertButton;absent:changedOnDiskSheet;doc:edited:no;print:doc.markers;print:doc.regions;quit"
}
alone
run at-once-marker "expect:TeskDocumentWindow;doc:markers:^2\$;wait:1000;menu:Song/Practice;menu:Control/Next Bar;menu:Control/Next Bar;wait:300;click:TeskMarkersItemGroup.place;doc:markers:^3\$;$(after_save at-once-marker)" "$package" &
marker=$!
run at-once-region "expect:TeskDocumentWindow;doc:markers:^2\$;wait:1000;menu:Song/Practice;click:TeskRegionsItemGroup.place;doc:regions:^1\$;$(after_save at-once-region)" "$link" &
region=$!
# Both are saving once both said they are edited (the save is their next step).
for _ in $(seq 600); do
  [ "$(value at-once-marker doc.edited)" = yes ] && [ "$(value at-once-region doc.edited)" = yes ] && break
  sleep 0.1
done
sleep 2
touch "$work/release"
wait "$holder"
marker_status=0 region_status=0
wait "$marker" || marker_status=$?
wait "$region" || region_status=$?
asked() { grep -q "changedOnDiskSheet" "$work/$1.tree" && echo 1 || echo 0; }
check "at once, one of the two is asked" 1 "$(( $(asked at-once-marker) + $(asked at-once-region) ))"
if [ "$(asked at-once-marker)" = 1 ]; then winner=at-once-region loser=at-once-marker; else winner=at-once-marker loser=at-once-region; fi
check "at once, the one asked ends well" 0 "$( [ $loser = at-once-marker ] && echo $marker_status || echo $region_status)"
check "at once, the other saved and had nothing to be asked" yes \
  "$(grep -q "timed out at click:revertButton" "$out/$winner.log" && echo yes || echo no)"
run at-once-reopened "expect:TeskDocumentWindow;wait:500;print:doc.markers;print:doc.regions;quit" "$package"
landed="$(value at-once-reopened doc.markers) $(value at-once-reopened doc.regions)"
case "$winner" in
  at-once-marker) check "at once, the marker landed alone" "3 0" "$landed" ;;
  *) check "at once, the region landed alone" "2 1" "$landed" ;;
esac
check "at once, the one asked reverted to what landed" "$landed" "$(value $loser doc.markers) $(value $loser doc.regions)"
