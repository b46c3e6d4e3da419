#!/usr/bin/env bash
# Song packages damaged one way each (tests/data/damage_package.py of the song
# document), and an older single-file document of the same song, opened in
# tesk: it does not end, its views (music view, chord sheet, structure editor,
# printed lead sheet) are built from what was read, and it says what it left out.
#   damaged-packages.sh TESK DAMAGE_SCRIPT OUTPUT_FOLDER
set -euo pipefail
tesk="$1"
damage="$2"
out="$3"
timeout_ms="${TESK_DAMAGED_TIMEOUT_MS:-60000}"
. "$(dirname "${BASH_SOURCE[0]}")/session.sh"
song="$work/Damaged Song.wav"
good="$work/Good.teskbundle"
# A tone struck twice a second with a low note every two seconds: beats and bars.
ffmpeg -v error -f lavfi -i "aevalsrc=exprs='(sin(2*PI*220*t)+0.5*sin(2*PI*330*t)+(1-min(1,mod(t,2)*8))*sin(2*PI*80*t))*exp(-12*mod(t,0.5))':s=44100:d=16" -ac 2 "$song"

value() { sed -n "s/^$2 = //p" "$work/$1.values" | tail -n 1; }
# The steps that take the front window's picture in both appearances, for docs/screenshots.
pictures() { echo "wait:300;shot:$out/$1-light.png;appearance:dark;wait:300;shot:$out/$1-dark.png;appearance:light;"; }
counts="print:doc.bars;print:doc.beats;print:doc.chords;print:doc.markers;print:doc.regions"

# With a marker and a region, for the damage to theirs.
run made "expect:termsWindow;check:termsAgreeBox;click:termsAgree;expect:TeskDocumentWindow;doc:bars:^([2-9]|[1-9][0-9]+)\$;wait:1000;menu:Control/dropMarker;doc:markers:^1\$;menu:Control/Mark Region;doc:regions:^1\$;menu:File/Save;file:$good;doc:edited:no;wait:2000;quit" "$song"
# Opened once more, so that what the analysis adds at the first opening is saved
# with it: the damaged copies are held from saving (decision 0650), so an edit
# of the analysis would keep them from quitting unasked. Then as read back.
alone
run complete "expect:TeskDocumentWindow;doc:beats:^[1-9];wait:3000;quit" "$good"
alone
run good "expect:TeskDocumentWindow;doc:beats:^[1-9];wait:3000;absent:readProblemsSheet;doc:edited:no;$counts;quit" "$good"
bars=$(value good doc.bars) beats=$(value good doc.beats) chords=$(value good doc.chords)
markers=$(value good doc.markers) regions=$(value good doc.regions)
echo "the song: $bars bars, $beats beats, $chords chords, $markers markers, $regions regions"
# A chord to damage the identifiers with.
python3 "$damage" "$good" "$work/With Chord.teskbundle" chord-at 44100

# name | damage [, damage of its result] | what the sheet says (none: no sheet) | its button |
#   bars, beats, chords, markers and regions lost (negative: more)
# (Saving is allowed: switching the song's view is an edit, and a package kept as
# it is would ask at the end instead of quitting.)
cases=(
  "zoom-1e4|zoom 1e4|||0 0 0 0 0"
  "zoom-1e6|zoom 1e6|||0 0 0 0 0"
  "downbeat-twice|downbeat-twice|could not be read: 1 beat\\.|allowSavingButton|0 1 0 0 0"
  "downbeat-lost|downbeat-lost|could not be read: 1 beat\\.|allowSavingButton|1 1 0 0 0"
  "beat-before-start|beat-before-start 4410|[0-9] beats, 1 of them before the song|allowSavingButton|0 - 0 0 0"
  "beat-stacked|beat-stacked|beats?(, 1 of them)? on another beat|allowSavingButton|0 - 0 0 0"
  "chord-at-lowest-time|chord-at -9223372036854775808|could not be read: 1 chord before the song|allowSavingButton|0 0 0 0 0"
  "chord-at-highest-time|chord-at 9223372036854775807|which reach|okButton|0 0 -1 0 0"
  "marker-before-start|marker-at -1|could not be read: 1 marker before the song|allowSavingButton|0 0 0 1 0"
  "marker-with-chord-identifier|chord-at 44100, marker-id-of-chord|1 marker given an identifier of its own|okButton|0 0 -1 0 0"
  "region-at-lowest-time|region-at -9223372036854775808|could not be read: 1 region before the song|allowSavingButton|0 0 0 0 1"
  "region-of-negative-length|region-length -44100|could not be read: 1 region of negative length|allowSavingButton|0 0 0 0 1"
  "region-from-before-start|region-at -22050|1 region cut at the song|okButton|0 0 0 0 0"
  "region-past-latest-time|region-at 9223372036854775000|1 region cut at the latest time a song can have|okButton|0 0 0 0 0"
  "tempo-nan|tempo nan|could not be read: 1 tempo of nan BPM|allowSavingButton|0 0 0 0 0"
  "tempo-zero|tempo 0|could not be read: 1 tempo of 0 BPM|allowSavingButton|0 0 0 0 0"
  "tempo-negative|tempo -120|could not be read: 1 tempo of -120 BPM|allowSavingButton|0 0 0 0 0"
  "tempo-huge|tempo 1e300|could not be read: 1 tempo of inf BPM|allowSavingButton|0 0 0 0 0"
  "structure-damaged|structure-damaged|the song structure|allowSavingButton|0 0 0 0 0"
  "structure-empty|structure-empty|the song structure|allowSavingButton|0 0 0 0 0"
  "structure-folder|structure-folder|the song structure|allowSavingButton|0 0 0 0 0"
  "structure-link|structure-link|the song structure|allowSavingButton|0 0 0 0 0"
  "structure-pipe|structure-pipe|the song structure|allowSavingButton|0 0 0 0 0"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name how told button lost <<< "$entry"
  read -r bars_lost beats_lost chords_lost markers_lost regions_lost <<< "$lost"
  package="$work/$name.teskbundle"
  source_package="$good"
  if [[ "$how" == *", "* ]]; then  # two damages, the second of the first's result
    # shellcheck disable=SC2086
    python3 "$damage" "$good" "$work/$name-first.teskbundle" ${how%%, *}
    source_package="$work/$name-first.teskbundle" how="${how#*, }"
  fi
  # shellcheck disable=SC2086
  python3 "$damage" "$source_package" "$package" $how
  shots=""
  [ "$name" = region-from-before-start ] && shots="$(pictures document-values-mended)"
  if [ -n "$told" ]; then
    sheet="expect:readProblemsSheet;prop:readProblemsSheet:informativeText:$told;prop:readProblemsSheet:informativeText:$name;${shots}click:$button"
  else
    sheet="wait:1500;absent:readProblemsSheet"
  fi
  steps="expect:TeskDocumentWindow;doc:beats:^[1-9];$sheet;absent:readProblemsSheet"
  steps+=";menu:Song/Chords;wait:500;menu:Song/Structure;wait:500;menu:Song/Practice;wait:500"
  steps+=";menu:File/Print;expect:filename;type:filename:$work/$name.pdf;key:Return;absent:filename;wait:500;$counts"
  case "$name" in zoom-*) steps+=";menu:File/Save;wait:500;doc:edited:no" ;; esac
  status=0
  alone
  run "$name" "$steps;quit" "$package" || status=$?
  [ "$status" = 0 ] || { grep -a "automation:\|assert\|runtime error\|Sanitizer" "$out/$name.log" | tail -n 5 >&2; }
  check "$name: tesk ends well" 0 "$status"
  check "$name: its bars" "$((bars - bars_lost))" "$(value "$name" doc.bars)"
  # "-": as many as the sheet names (the even spacing of the bars may take more).
  [ "$beats_lost" = - ] || check "$name: its beats" "$((beats - beats_lost))" "$(value "$name" doc.beats)"
  check "$name: its chords" "$((chords - chords_lost))" "$(value "$name" doc.chords)"
  check "$name: its markers" "$((markers - markers_lost))" "$(value "$name" doc.markers)"
  check "$name: its regions" "$((regions - regions_lost))" "$(value "$name" doc.regions)"
  check "$name: the lead sheet is printed" yes "$([ -s "$work/$name.pdf" ] && echo yes || echo no)"
  case "$name" in
    zoom-*)
      zoom=$(python3 -c "import plistlib, sys; print(plistlib.load(open(sys.argv[1], 'rb'))['\$top']['zoomLevel'] <= 1)" "$package/root.dat")
      check "$name: saved at a zoom the music view shows" True "$zoom" ;;
  esac
done

# Something that is neither a file, a folder nor a link where root.dat or the
# audio belongs: refused, and said so, not as a member that is missing.
for member in root audio; do
  for kind in pipe socket device; do
    name="$member-$kind"
    python3 "$damage" "$good" "$work/$name.teskbundle" "$member-special" "$kind"
    alone
    status=0
    shots=""
    [ "$name" = root-pipe ] && shots="$(pictures song-not-a-regular-file)"
    run "$name" "expect:errorAlert;prop:errorAlert:text:is not a regular file\\.;${shots}click:okButton;absent:errorAlert;quit" \
      "$work/$name.teskbundle" || status=$?
    [ "$status" = 0 ] || { grep -a "automation:\|assert\|runtime error\|Sanitizer" "$out/$name.log" | tail -n 5 >&2; }
    check "$name: refused as not a regular file" 0 "$status"
  done
done

# An older document of the same song, with a chord, and one whose chords' class
# is damaged: it opens untitled without them and says so (its file is never
# written, so nothing is held). Each with a data folder of its own, so that no
# untitled copy of one comes back in the other.
python3 "$damage" "$work/With Chord.teskbundle" "$work/Older Song.tesk" legacy
python3 "$damage" "$work/With Chord.teskbundle" "$work/Older Damaged.tesk" legacy chord-class
alone
XDG_DATA_HOME="$work/data-older" run older "expect:TeskDocumentWindow;doc:beats:^[1-9];wait:1500;absent:readProblemsSheet;$counts;quit" "$work/Older Song.tesk"
alone
XDG_DATA_HOME="$work/data-older-damaged" run older-damaged "expect:TeskDocumentWindow;doc:beats:^[1-9];expect:readProblemsSheet;prop:readProblemsSheet:informativeText:could not be read: 1 chord\\.;click:okButton;absent:readProblemsSheet;$counts;quit" "$work/Older Damaged.tesk"
check "the older document opens" "$bars $beats $((chords + 1))" \
  "$(value older doc.bars) $(value older doc.beats) $(value older doc.chords)"
check "the damaged older document opens without its chord" "$bars $beats $chords" \
  "$(value older-damaged doc.bars) $(value older-damaged doc.beats) $(value older-damaged doc.chords)"
