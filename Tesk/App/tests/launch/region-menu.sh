#!/usr/bin/env bash
# The region menu driven through the automation's popup step, which picks an
# item as a click does: Rename… edits the region's name in place (typed, then
# Return), and Export Region… opens the export panel and writes the region
# alone. Each result is read from the song or the written file.
#   region-menu.sh TESK SOUNDFONT OUTPUT_FOLDER
set -euo pipefail
tesk="$1"
soundfont="$2"
out="$3"
timeout_ms="${TESK_REGION_MENU_TIMEOUT_MS:-30000}"
for tool in fluidsynth ffprobe; do
  command -v "$tool" > /dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -f "$soundfont" ] || { echo "skipped: no SoundFont at $soundfont"; exit 77; }
. "$(dirname "${BASH_SOURCE[0]}")/session.sh"
song="$work/Region Song.mp3"
/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/../journey/make_journey_song.py" "$soundfont" "$song" "$work/truth.json"
exported="$work/Region Export.m4a"

# A region over bar 1 (the playhead's), placed from the toolbar; its menu asked
# for over it, as a right click does.
region="context:ZOLTSpectrogramViewController:40,100"
steps=(
  "expect:termsWindow" "check:termsAgreeBox" "click:termsAgree" "expect:TeskDocumentWindow" "doc:chords:^[1-9]"
  "wait:1000" "click:TeskRegionsItemGroup.place" "doc:regions:^1$" "print:doc.region" "wait:300"
  "$region" "popup:Rename…" "wait:300" "key:C" "key:O" "key:D" "key:A" "key:Return" "doc:regionName:^coda$"
  "print:doc.regionName" "shot:$out/renamed.png"
  "$region" "popup:Export Region…" "expect:exportFormat" "select:exportFormat:MPEG-4 Audio (M4A)"
  "file:$exported" "wait:3000" "quit"
)
IFS=';'
if ! run menu "${steps[*]}" "$song"; then
  unset IFS
  grep -a "automation:" "$out/menu.log" | tail -n 3 >&2
  echo "FAIL: the run ended badly" >&2
  exit 1
fi
unset IFS
check "Rename… renamed the region" coda "$(sed -n 's/^doc.regionName = //p' "$work/menu.values")"
[ -f "$exported" ] || { echo "FAIL: Export Region… wrote nothing" >&2; exit 1; }
# The region is bar 1: its length, not the song's minute.
span="$(sed -n 's/^doc.region = //p' "$work/menu.values")"
duration="$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$exported")"
/usr/bin/python3 - "$span" "$duration" <<'PY'
import sys
start, end = (float(x) for x in sys.argv[1].split("-"))
duration = float(sys.argv[2])
if abs(duration - (end - start)) > 0.25:
    sys.exit(f"FAIL: the export lasts {duration:.2f} s, the region {end - start:.2f} s")
print("ok: Export Region… wrote the region alone")
PY
echo "region-menu: passed"
