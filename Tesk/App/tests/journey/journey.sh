#!/usr/bin/env bash
# A musician's session with the real tesk executable under a virtual X server,
# on the null audio device, with a one-minute song whose tempo, key and chords
# are known: open it from the command line, agree to the terms, watch it being
# analysed, read tempo, key, bars and chords, slow it down, loop two bars with
# a count-in and play, change a chord in the chord chooser, change a bar's
# beats, add a marker and a region, isolate a band, undo back to the analysed state and redo, save, quit, reopen
# (restored from the package and the caches, not analysed again), export the
# song with tags and its MIDI file, print the lead sheet to PDF; then again with
# the heads-up display: speed, a loop with a count-in, isolation, a chord, the
# tablature lane hidden; then quit with an unsaved edit, find it again at the
# next start, save it under a new name and revert. Each step checks what a user would see and
# leaves a picture in OUTPUT_FOLDER (journey-*.png).
#   journey.sh TESK SOUNDFONT OUTPUT_FOLDER
set -euo pipefail
tesk="$1"
soundfont="$2"
out="$3"
here="$(cd "$(dirname "$0")" && pwd)"
for tool in fluidsynth ffmpeg ffprobe pdftotext xvfb-run; do
  command -v "$tool" > /dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -f "$soundfont" ] || { echo "skipped: no SoundFont at $soundfont"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/config" "$work/data" "$work/cache" "$work/songs"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export TESK_AUDIO_OUTPUT=null
# Sanitizer builds run several times slower: every wait is longer there.
step_timeout="${TESK_JOURNEY_TIMEOUT_MS:-30000}"

song="$work/songs/Journey Song.mp3"
truth="$work/truth.json"
package="$work/songs/Journey Song.teskbundle"
/usr/bin/python3 "$here/make_journey_song.py" "$soundfont" "$song" "$truth"

run() {  # run NAME AUTOMATION [ARGS...]: the printed values land in $work/NAME.values
  local name="$1" steps="$2"; shift 2
  local status=0
  env -u QT_QPA_PLATFORM TESK_AUTOMATION="timeout:$step_timeout;$steps" \
    timeout 600 xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "$tesk" "$@" \
    > "$work/$name.values" 2> "$out/$name.log" || status=$?
  if [ "$status" != 0 ]; then
    grep -a "automation:" "$out/$name.log" | tail -n 5 >&2 || true
    echo "FAIL: $name: tesk ended with $status" >&2
    exit 1
  fi
}
value() {  # value NAME KEY: what the run printed for KEY
  sed -n "s/^$2 = //p" "$work/$1.values" | tail -n 1
}
values() {  # values NAME KEY: every value printed for KEY, one a line
  sed -n "s/^$2 = //p" "$work/$1.values"
}
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then echo "FAIL: $1: expected $2, got $3" >&2; exit 1; fi
  echo "ok: $1"
}
check_py() {  # check_py WHAT PYTHON-EXPRESSION-PRINTING-ok-OR-A-REASON
  local verdict
  verdict="$(/usr/bin/python3 -c "$2")"
  if [ "$verdict" != ok ]; then echo "FAIL: $1: $verdict" >&2; exit 1; fi
  echo "ok: $1"
}
shot() { echo "shot:$out/journey-$1.png"; }
dark() { echo "appearance:dark;shot:$out/journey-$1-dark.png;appearance:light"; }
cache_state() {  # every cache file with its size and time
  find "$work/cache/tesk" -type f -printf '%P %s %T@\n' | sort
}

# ---- first run: terms, analysis, practice, edits, save ----
first=(
  "expect:termsWindow" "$(shot 01-terms)" "check:termsAgreeBox" "click:termsAgree"
  "expect:TeskDocumentWindow" "absent:termsWindow"
  # The analysis shows its progress in the header, then tempo and key.
  "text:analysisStatus:\\S" "print:analysisStatus" "$(shot 02-analysing)"
  "doc:chords:^[1-9]" "text:songTempoKey:Key: \\S" "wait:1000"
  "print:songTempoKey" "print:TeskTransposeItem" "print:doc.bars" "print:doc.chords" "print:doc.chordList"
  "print:doc.beats" "print:doc.undo" "$(shot 03-analysed)" "$(dark 03-analysed)"
  "menu:Song/Chords" "expect:chordSheet" "wait:800" "$(shot 04-chords)" "$(dark 04-chords)"
  # Bar 2's D becomes Dm: a tap selects the chord, a second tap opens the
  # chooser. Its dark picture is taken from a chooser opened in the dark (an
  # open popover keeps the look it opened with), then closed without a change.
  "appearance:dark" "clickat:chordSheet:223,185" "wait:500" "clickat:chordSheet:223,185"
  "expect:chordChooserCandidates" "wait:500" "shot:$out/journey-04-chord-chooser-dark.png" "key:Escape"
  "absent:chordChooserCandidates" "appearance:light" "wait:300" "doc:chordList:^[^,]+, [0-9.]+ D,"
  # The second candidate picked and applied.
  "clickat:chordSheet:223,185" "expect:chordChooserCandidates"
  "wait:300" "clickat:chordChooserCandidates:117,36" "wait:500" "$(shot 04-chord-chooser)"
  "click:chordChooserApply" "absent:chordChooserCandidates" "doc:chordList:^[^,]+, [0-9.]+ Dm," "print:doc.chordList"
  # Three quarters of the speed.
  "menu:Song/Practice" "click:TeskPlaybackSpeedItem" "set:speedSlider:500" "doc:speed:^0\\.75$"
  "text:TeskPlaybackSpeedItem:^90" "wait:300" "$(shot 05-speed)" "key:Escape"
  # Bar 3 chosen in the structure editor moves the playhead there.
  "menu:Song/Structure" "expect:barGrid" "wait:500" "clickat:barGrid:280,25" "wait:500"
  # A one-bar region placed there, its end dragged to bar 5, then chosen as the loop.
  "menu:Song/Practice" "click:TeskRegionsItemGroup.place" "doc:regions:^1$" "wait:300"
  # A click on the region picks it as the loop and shows its handles; the end handle is dragged.
  "clickat:ZOLTSpectrogramViewController:195,150" "expect:regionEndHandle" "doc:activeRegion:yes" "wait:300"
  "drag:regionEndHandle:7,15:95,15" "wait:300" "doc:regions:^1$"
  # Escape lets the loop go; a click on the region picks it again.
  "key:Escape" "doc:activeRegion:no" "clickat:ZOLTSpectrogramViewController:195,150" "doc:activeRegion:yes"
  "print:doc.region"
  # A count-in of one bar.
  "click:TeskMetronomeItem" "select:countIn:1 bar" "doc:countIn:^1$" "wait:300" "$(shot 06-count-in)" "key:Escape"
  "menu:Song/Practice" "wait:300"
  # Play: the playhead moves through the count-in and the loop and comes round.
  "click:TeskPlayButtonItem" "doc:playing:yes" "doc:looping:yes"
)
for i in $(seq 1 24); do first+=("print:doc.frame" "wait:500"); done
first+=(
  "$(shot 07-playing)" "$(dark 07-playing)" "click:TeskPlayButtonItem" "doc:playing:no"
  # Bar 5 chosen in the structure editor gets three beats from the toolbar's Beat Count button.
  "menu:Song/Structure" "expect:barGrid" "wait:500" "clickat:barGrid:505,25" "wait:300" "click:TeskEditBeatCountItem"
  "expect:stepperDown" "print:stepperField" "click:stepperDown" "text:stepperField:^3$" "wait:300"
  "$(shot 08-beat-count)" "key:Escape" "absent:stepperDown" "wait:500" "print:doc.beats"
  "$(shot 09-structure)" "$(dark 09-structure)"
  # A click in the timeline's ruler seeks (and lets the loop go), a drag there
  # scrubs; a marker goes at the playhead, is picked in the lane and deleted,
  # and the deletion undone.
  "menu:Song/Practice" "wait:300" "clickat:ZOLTSpectrogramViewController:400,21" "doc:activeRegion:no"
  "print:doc.frame" "drag:ZOLTSpectrogramViewController:400,21:600,21" "wait:300" "print:doc.frame"
  "click:TeskMarkersItemGroup.place" "doc:markers:^1$"
  "clickat:ZOLTSpectrogramViewController:600,6" "wait:300" "key:Delete" "doc:markers:^0$"
  "menu:Edit/Undo" "doc:markers:^1$"
  # The band around the song's middle isolated.
  "click:TeskIsolationItem" "click:effect.Solo" "drag:frequencyRange:4,60:150,60" "doc:isolating:yes"
  "wait:300" "$(shot 10-isolation)" "$(dark 10-isolation)" "key:Escape"
  "doc:edited:yes"
  # Undo back to the analysed song, then redo every step. Five edits, five
  # steps: chord, region placed, region's end, bar's beats, marker (speed,
  # count-in and isolation are playback settings, not undone).
  "menu:Edit/Undo" "menu:Edit/Undo" "menu:Edit/Undo" "menu:Edit/Undo" "doc:undo:can" "menu:Edit/Undo"
  "doc:undo:cannot" "print:doc.markers" "print:doc.regions" "print:doc.beats" "print:doc.chordList"
  "$(shot 11-undone)"
  "menu:Edit/Redo" "menu:Edit/Redo" "menu:Edit/Redo" "menu:Edit/Redo" "menu:Edit/Redo"
  "doc:markers:^1$" "doc:regions:^1$" "doc:chordList:^[^,]+, [0-9.]+ Dm," "print:doc.beats"
  # Save as a song document beside the recording.
  "menu:File/Save" "file:$package" "doc:edited:no" "doc:title:^Journey Song$" "print:doc.file"
  "print:doc.chordList" "print:doc.region" "print:doc.beats" "print:doc.speed" "print:doc.countIn" "print:doc.isolating"
  "quit"
)
IFS=';'; run first "${first[*]}" "$song"; unset IFS

# Tempo, key, bars and chords against the truth, with the corpus scorer's
# tolerances: tempo within 4 %, the key's MIREX score, chord roots weighted by
# time over the song.
tempo_key="$(value first songTempoKey)"
echo "shown: $tempo_key"
check_py "the tempo is within 4 % of the truth" "
import json,re; t=json.load(open('$truth'))['tempo_bpm']; m=re.search(r'Tempo: ([0-9.]+)', '''$tempo_key''')
print('ok' if m and abs(float(m.group(1))-t) <= 0.04*t else 'shown %r, truth %s' % ('''$tempo_key''', t))"
check "the bars are counted" "$(/usr/bin/python3 -c "import json; print(json.load(open('$truth'))['bars'])")" "$(value first doc.bars)"
check_py "the chords' roots match the truth for most of the song" "
import json
truth=json.load(open('$truth'))
names=['C','C#','D','D#','E','F','F#','G','G#','A','A#','B']
alias={'Db':'C#','Eb':'D#','Gb':'F#','Ab':'G#','Bb':'A#'}
def root(label):
    if label in ('N',''): return None
    head=label[:2] if len(label)>1 and label[1] in '#b' else label[:1]
    return names.index(alias.get(head, head))
shown=[]
for item in '''$(value first doc.chordList)'''.split(', '):
    at, label = item.split(' ', 1)
    shown.append((float(at), root(label)))
def shown_at(t):
    r=None
    for at, q in shown:
        if at <= t: r=q
    return r
good=total=0.0
for start, end, label in truth['chords']:
    step=0.05; t=start
    while t < end:
        total+=step; good+= step if shown_at(t)==root(label.split(':')[0]) else 0
        t+=step
recall=good/total
print('ok' if recall >= 0.8 else 'root recall %.2f: %s' % (recall, shown[:8]))"
check_py "the key shown is the song's own, G major" "
import re
truth='G major'
names=['C','C#','D','D#','E','F','F#','G','G#','A','A#','B']
alias={'Db':'C#','Eb':'D#','Gb':'F#','Ab':'G#','Bb':'A#'}
m=re.search(r'Key: ([A-G][#b]?)(m?)', '''$tempo_key''')
if not m: raise SystemExit('no key shown')
tonic=names.index(alias.get(m.group(1), m.group(1))); minor=m.group(2)=='m'
ref_tonic=7; ref_minor=False
d=(tonic-ref_tonic)%12
if minor==ref_minor and d==0: score=1.0
elif minor==ref_minor and d in (5,7): score=0.5
elif minor and not ref_minor and d==9: score=0.3
elif minor!=ref_minor and d==0: score=0.2
else: score=0.0
print('ok' if score == 1.0 else 'shown %s, truth %s: score %.1f' % (m.group(0), truth, score))"
check "the analysed song has nothing to undo" cannot "$(value first doc.undo)"

# The playhead moved during count-in and loop, and came back round to the loop's start.
check_py "the playhead moves and wraps in the loop" "
frames=[int(x) for x in '''$(values first doc.frame)'''.split()][:24]
moves=sum(1 for a,b in zip(frames,frames[1:]) if b>a)
wraps=sum(1 for a,b in zip(frames,frames[1:]) if b<a)
print('ok' if moves>=8 and wraps>=1 else 'moves %d, wraps %d: %s' % (moves, wraps, frames))"
# Then a click in the timeline's ruler and a drag to the right from there.
check_py "a click in the timeline seeks and a drag there scrubs on" "
frames=[int(x) for x in '''$(values first doc.frame)'''.split()]
print('ok' if len(frames)==26 and frames[24]!=frames[23] and frames[25]>frames[24] else 'frames %s' % frames[23:])"
region="$(value first doc.region)"
check_py "the loop spans two bars from bar 3" "
start,end=map(float,'$region'.split('-'))
print('ok' if abs(start-4.0)<0.3 and abs(end-start-4.0)<0.3 else 'region %s' % '$region')"
# Beats printed when analysed, after the edit, after undo, after redo and when saved.
check_py "bar 5 lost a beat, undo brought it back, redo took it away again" "
b=[int(x) for x in '''$(values first doc.beats)'''.split()]
ok=len(b)==5 and b[1]<b[0] and b[2]==b[0] and b[3]==b[1] and b[4]==b[1]
print('ok' if ok else 'beat entries %s' % b)"
check_py "the chooser changed bar 2's chord, undo brought the analysed chords back, redo the change" "
lists='''$(values first doc.chordList)'''.split(chr(10))
second=[l.split(', ')[1] for l in lists]
ok=len(lists)==4 and second[0].endswith(' D') and second[1].endswith(' Dm') and lists[2]==lists[0] and lists[3]==lists[1]
print('ok' if ok else 'second chords %s' % second)"
check "undo leaves no marker" 0 "$(sed -n 's/^doc.markers = //p' "$work/first.values" | head -n 1)"
check "undo leaves no region" 0 "$(sed -n 's/^doc.regions = //p' "$work/first.values" | head -n 1)"
check "the saved song is a package" "$package" "$(value first doc.file)"
[ -f "$package/root.dat" ] || { echo "FAIL: no package at $package" >&2; exit 1; }
echo "ok: the package is written"
saved_chords="$(value first doc.chordList)"
saved_beats="$(value first doc.beats)"
caches_before="$(cache_state)"

# ---- second run: reopen, restored without a new analysis; exports ----
m4a="$work/songs/Journey Export.m4a"
midi="$work/songs/Journey Export.mid"
pdf="$work/songs/Journey Lead Sheet.pdf"
second=(
  "expect:TeskDocumentWindow" "absent:termsWindow" "doc:title:^Journey Song$" "doc:chords:^[1-9]"
  "print:doc.chordList" "print:doc.beats" "print:doc.markers" "print:doc.regions" "print:doc.region"
  "print:doc.speed" "print:doc.countIn" "print:doc.isolating" "print:doc.edited"
  "text:songTempoKey:Key: \\S" "wait:1500" "$(shot 12-reopened)" "$(dark 12-reopened)"
  # The song with its tags as M4A.
  "menu:Song/Export/Export Song" "expect:exportFormat" "select:exportFormat:MPEG-4 Audio (M4A)" "check:exportTags"
  "wait:300" "$(shot 13-export)" "file:$m4a" "expect:exportLoopProgressPanel" "$(shot 14-exporting)" "absent:exportLoopProgressPanel" "wait:500"
  # Chords and beats as a MIDI file.
  "menu:Song/Export/Export Chords" "expect:midiExportContent" "wait:300" "$(shot 15-export-midi)" "file:$midi" "wait:1000"
  # The lead sheet printed to a PDF file.
  "menu:File/Print" "expect:filename" "type:filename:$pdf" "wait:300" "$(shot 16-print)" "key:Return"
  "absent:filename" "wait:1000"
  "quit"
)
IFS=';'; run second "${second[*]}" "$package"; unset IFS
check "the chords are restored" "$saved_chords" "$(value second doc.chordList)"
check "the bars' beats are restored" "$saved_beats" "$(value second doc.beats)"
check "the marker is restored" 1 "$(value second doc.markers)"
check "the region is restored" "$region" "$(value second doc.region)"
check "the speed is restored" 0.75 "$(value second doc.speed)"
check "the count-in is restored" 1 "$(value second doc.countIn)"
check "the isolation is restored" yes "$(value second doc.isolating)"
check "the reopened song is unchanged" no "$(value second doc.edited)"
check "the caches are read, not written again" "$caches_before" "$(cache_state)"

# The exported song: AAC with the song's tags, three quarters of the speed (80 s).
probe="$(ffprobe -v error -show_entries stream=codec_name:format=duration:format_tags=artist,album -of default=nw=1 "$m4a")"
echo "$probe"
check "the export is AAC" codec_name=aac "$(echo "$probe" | grep codec_name | head -n 1)"
check "the export carries the artist" "TAG:artist=The Test Band" "$(echo "$probe" | grep -i 'TAG:artist')"
check "the export carries the album" "TAG:album=Known Answers" "$(echo "$probe" | grep -i 'TAG:album')"
check_py "the export is the whole song at 75 %" "
d=float('''$(echo "$probe" | sed -n 's/^duration=//p')''')
print('ok' if abs(d-80.0)<1.5 else 'duration %.2f s' % d)"
# The MIDI file: its chords, one a bar, at the song's tempo.
check_py "the MIDI file holds the chords" "
import struct
data=open('$midi','rb').read()
assert data[:4]==b'MThd', 'not a MIDI file'
fmt, ntracks, division = struct.unpack('>HHH', data[8:14])
pos=14; notes=0; tempos=[]
for _ in range(ntracks):
    assert data[pos:pos+4]==b'MTrk'; length=struct.unpack('>I', data[pos+4:pos+8])[0]
    track=data[pos+8:pos+8+length]; pos+=8+length; i=0; status=0
    while i < len(track):
        while track[i] & 0x80: i+=1
        i+=1
        b=track[i]
        if b==0xFF:
            kind=track[i+1]; i+=2; n=0
            while True:
                n=(n<<7)|(track[i]&0x7F); i+=1
                if not track[i-1]&0x80: break
            if kind==0x51: tempos.append(int.from_bytes(track[i:i+3],'big'))
            i+=n; continue
        if b in (0xF0,0xF7):
            i+=1; n=0
            while True:
                n=(n<<7)|(track[i]&0x7F); i+=1
                if not track[i-1]&0x80: break
            i+=n; continue
        if b & 0x80: status=b; i+=1
        size=1 if status>>4 in (0xC,0xD) else 2
        if status>>4==0x9 and track[i+1]>0: notes+=1
        i+=size
bpm=[60e6/t for t in tempos]
print('ok' if notes >= 30*3 and bpm and all(abs(b-120)<=0.04*120 for b in bpm[:1]) else 'notes %d, tempos %s' % (notes, bpm[:4]))"
# The lead sheet: the song's title and its chords, bar by bar.
sheet="$(pdftotext -layout "$pdf" -)"
echo "$sheet" | head -n 12
printf '%s\n' "$sheet" > "$work/sheet.txt"
check_py "the lead sheet shows the title and the progression" "
import re
text=open('$work/sheet.txt').read()
words=re.findall(r'(?<![A-Za-z#])(G|D|Em|C)(?![A-Za-z#0-9])', text)
print('ok' if 'Journey Song' in text and len(words) >= 24 and set(words) >= {'G','D','Em','C'}
      else 'title %s, chords found: %s' % ('Journey Song' in text, words[:20]))"

# ---- third run: the same song with the heads-up display instead of the toolbars ----
# Speed, a loop with a two-bar count-in, isolation, a chord placed from the
# chord strip and the tablature lane hidden, each through the display's own
# controls and the panels they open, which are the toolbar's.
/usr/bin/python3 -c "
import json, pathlib
path = pathlib.Path('$work/config/tesk/UserDefaults.json')
values = json.loads(path.read_text()) if path.exists() else {}
values['TeskAlwaysUseHeadsUpDisplay'] = True
path.write_text(json.dumps(values))"
strip() { echo "click:controlStripSelection;popup:$1"; }
hud=(
  "expect:TeskDocumentWindow" "expect:headsUpDisplayView" "expect:songViewSelection" "doc:chords:^[1-9]"
  "text:songTempoKey:Key: \\S" "wait:1500" "$(shot 17-hud)" "$(dark 17-hud)"
  # Slower: the speed strip's knob dragged toward its slow end.
  "print:doc.speed" "drag:speed:280,26:140,26" "wait:500" "print:doc.speed" "$(shot 18-hud-speed)"
  # The saved region chosen in the timeline is the loop.
  "clickat:ZOLTSpectrogramViewController:195,150" "wait:500" "print:doc.activeRegion"
  # A two-bar count-in from the playback strip's metronome panel; its dark
  # picture from a panel opened in the dark.
  "$(strip "Playback — Toggle/adjust playback features")" "wait:300"
  "appearance:dark" "click:metronome settings" "expect:countIn" "wait:300" "shot:$out/journey-19-hud-count-in-dark.png"
  "key:Escape" "absent:countIn" "appearance:light" "wait:300"
  "click:metronome settings" "expect:countIn" "check:metronomeEnabled" "select:countIn:2 bars" "doc:countInBars:^2$" "wait:300"
  "$(shot 19-hud-count-in)" "key:Escape" "absent:countIn"
  "click:play" "doc:playing:yes" "print:doc.looping"
)
for i in $(seq 1 24); do hud+=("print:doc.frame" "wait:500"); done
hud+=(
  "$(shot 20-hud-playing)" "$(dark 20-hud-playing)" "click:play" "doc:playing:no"
  # Isolation: the part in the band taken out.
  "appearance:dark" "click:isolation settings" "expect:effect.Mute" "wait:300" "shot:$out/journey-21-hud-isolation-dark.png"
  "key:Escape" "absent:effect.Mute" "appearance:light" "wait:300"
  "click:isolation settings" "expect:effect.Mute" "click:effect.Mute" "drag:frequencyRange:4,60:120,60"
  "doc:isolating:yes" "wait:300" "$(shot 21-hud-isolation)" "key:Escape" "absent:effect.Mute"
  # A chord placed at the playhead from the chord strip.
  "print:doc.chords" "$(strip "Chords — Add/remove chords")" "wait:300" "click:place chord" "wait:500" "print:doc.chords"
  "$(shot 22-hud-chords)"
  # The tablature lane hidden from the practice view's settings beside the display.
  "click:notationSettings" "expect:notationDisplay" "select:notationDisplay:Hidden" "doc:notation:^hidden$" "wait:300"
  "$(shot 23-hud-notation-settings)" "key:Escape" "absent:notationDisplay" "wait:800"
  "$(shot 24-hud-no-tablature)" "$(dark 24-hud-no-tablature)"
  "print:doc.speed" "print:doc.countInBars" "print:doc.isolating" "print:doc.notation"
  "quit"
)
IFS=';'; run hud "${hud[*]}" "$package"; unset IFS
check_py "the speed strip slowed the song" "
speeds=[float(x) for x in '''$(values hud doc.speed)'''.split()]
print('ok' if len(speeds)==3 and speeds[1] < speeds[0] and speeds[2]==speeds[1] else 'speeds %s' % speeds)"
check "the count-in is two bars" 2 "$(value hud doc.countInBars)"
check_py "the playhead waits through the count-in, then moves" "
frames=[int(x) for x in '''$(values hud doc.frame)'''.split()]
moves=sum(1 for a,b in zip(frames,frames[1:]) if b>a)
print('ok' if frames[1]==frames[0] and moves>=4 else 'frames %s' % frames)"
check_py "a region chosen in the timeline with the heads-up display is the loop" "
print('ok' if '$(value hud doc.activeRegion)'=='yes' and '$(value hud doc.looping)'=='yes' else 'active region: $(value hud doc.activeRegion), looping: $(value hud doc.looping)')"
check "the isolation is on" yes "$(value hud doc.isolating)"
check_py "the chord strip placed a chord" "
counts=[int(x) for x in '''$(values hud doc.chords)'''.split()]
print('ok' if len(counts)==2 and counts[1]==counts[0]+1 else 'chords %s' % counts)"
check "the tablature lane is hidden" hidden "$(value hud doc.notation)"

# ---- fourth run: a song straight from its recording, edited, and quit unsaved ----
# Only this song is open at the next start: the package of the earlier runs is
# forgotten first.
/usr/bin/python3 -c "
import json; p='$work/config/tesk/UserDefaults.json'; d=json.load(open(p)); d.pop('OpenDocuments', None); d.pop('TeskAlwaysUseHeadsUpDisplay', None); json.dump(d, open(p, 'w'))"
third=(
  "expect:TeskDocumentWindow" "doc:title:^Journey Song$" "doc:chords:^[1-9]" "wait:1000"
  "print:doc.markers" "menu:Control/Next Bar" "menu:Control/Drop Marker" "doc:edited:yes" "print:doc.markers"
  "print:doc.file"
  # The Change Key sheet left open does not keep the application from quitting.
  "menu:Song/Change Key" "expect:keyOverrideSheet" "wait:300"
  "quit"
)
IFS=';'; run third "${third[*]}" "$song"; unset IFS
check "the recording opens untitled" "" "$(value third doc.file)"
check "the marker was dropped" "$(( $(sed -n 's/^doc.markers = //p' "$work/third.values" | head -n 1) + 1 ))" "$(value third doc.markers)"

# ---- fifth run: the unsaved edit comes back, is saved under a new name, edited again and reverted ----
renamed="$work/songs/Journey Song Renamed.teskbundle"
fourth=(
  "expect:TeskDocumentWindow" "doc:edited:yes" "doc:chords:^[1-9]" "print:doc.markers" "print:doc.file"
  "menu:File/Save As" "file:$renamed" "doc:edited:no" "print:doc.file" "wait:500"
  "menu:Control/Next Bar" "menu:Control/Next Bar" "menu:Control/Drop Marker" "doc:edited:yes" "print:doc.markers"
  "menu:File/Revert to Saved" "expect:revertButton" "click:revertButton" "doc:edited:no" "print:doc.markers"
  "quit"
)
IFS=';'; run fourth "${fourth[*]}"; unset IFS
check "the unsaved marker came back" "$(value third doc.markers)" "$(sed -n 's/^doc.markers = //p' "$work/fourth.values" | head -n 1)"
check "the song is saved under its new name" "$renamed" "$(value fourth doc.file)"
[ -f "$renamed/root.dat" ] || { echo "FAIL: no package at $renamed" >&2; exit 1; }
echo "ok: the renamed package is written"
check "a marker was added after saving" "$(( $(value third doc.markers) + 1 ))" "$(sed -n 's/^doc.markers = //p' "$work/fourth.values" | sed -n 2p)"
check "revert brought the saved markers back" "$(value third doc.markers)" "$(value fourth doc.markers)"
echo "1 passed, 0 failed"
