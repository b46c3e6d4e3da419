#!/usr/bin/env bash
# Samples the disk takes but will not give back: tesk runs with a preloaded shim
# that fails every read of an anonymous temporary file (where the analysis's
# spills wait). The window tells that the beats and the spectrogram failed, the
# song has no beats, and no spectrogram is cached; started again without the shim
# on the same recording, the song gets its beats and a spectrogram made afresh.
#   lost-spill.sh TESK SHIM OUTPUT_FOLDER
set -euo pipefail
real_tesk="$1"
shim="$2"
out="$3"
tesk="$real_tesk"
timeout_ms="${TESK_LOST_SPILL_TIMEOUT_MS:-60000}"
. "$(dirname "${BASH_SOURCE[0]}")/session.sh"
[ -f "$shim" ] || { echo "skipped: no shim at $shim"; exit 77; }
song="$work/Lost Song.wav"
ffmpeg -v error -f lavfi -i "aevalsrc='0.6*sin(2*PI*330*t)*exp(-12*mod(t,0.5))':s=44100:d=10" -ac 2 "$song"

# A sanitizer's runtime must come first among the preloaded libraries.
preload="$( (ldd "$real_tesk" | grep -o '/[^ ]*lib[atu]*b*san\.so[^ ]*' || true) | tr '\n' ':')$shim"
cat > "$work/tesk-with-failing-reads" <<WRAPPER
#!/bin/sh
LD_PRELOAD="$preload" exec "$real_tesk" "\$@"
WRAPPER
chmod +x "$work/tesk-with-failing-reads"
spectrograms() { find "$work/cache" -name '*.spectrogram' | wc -l; }
ended_badly() { grep -a "automation:" "$out/$1.log" | tail -n 3 >&2; echo "FAIL: the run $1 ended badly" >&2; exit 1; }

tesk="$work/tesk-with-failing-reads"
run lost "expect:termsWindow;check:termsAgreeBox;click:termsAgree;expect:TeskDocumentWindow;expect:errorSheet;wait:300;tree:$work/lost.tree;shot:$out/document-analysis-failed-light.png;appearance:dark;wait:300;shot:$out/document-analysis-failed-dark.png;appearance:light;click:okButton;absent:errorSheet;print:doc.beats;print:doc.bars;quit" "$song" \
  || ended_badly lost
grep -q "Failed to load audio file for beat and key detection." "$work/lost.tree" || { cat "$work/lost.tree" >&2; echo "FAIL: the beats' failure is not told" >&2; exit 1; }
grep -q "Failed to load audio file for spectrogram processing." "$work/lost.tree" || { cat "$work/lost.tree" >&2; echo "FAIL: the spectrogram's failure is not told" >&2; exit 1; }
echo "ok: the window tells that the beats and the spectrogram failed"
check "the song has no beats" 0 "$(sed -n 's/^doc.beats = //p' "$work/lost.values")"
check "no spectrogram is cached" 0 "$(spectrograms)"

tesk="$real_tesk"
run again "expect:TeskDocumentWindow;doc:beats:^[1-9];absent:analysisStatus;wait:500;tree:$work/again.tree;print:doc.bars;quit" "$song" \
  || ended_badly again
! grep -q "Failed to load" "$work/again.tree" || { echo "FAIL: the second start reports a failure" >&2; exit 1; }
echo "ok: started again, the song gets its beats without a failure"
check "its spectrogram is made and cached" 1 "$(spectrograms)"
echo "lost-spill: passed"
