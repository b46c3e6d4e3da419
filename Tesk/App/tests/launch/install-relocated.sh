#!/usr/bin/env bash
# The installed application as a Linux user gets it: `cmake --install` with
# DESTDIR into a staging folder, the tree moved elsewhere (a folder name with a
# space), then checked: every file in its XDG place, a valid desktop entry, no
# binary that looks into the build tree, and the moved tesk starting under a
# virtual X server with fresh folders, accepting the terms and opening a song
# in its document window with its music view, analysed from the installed
# resources. Skipped (exit 77) where the desktop tools are missing.
#   install-relocated.sh BUILD_DIR OUTPUT_FOLDER
set -euo pipefail
build="$(cd "$1" && pwd)"
out="$2"
for tool in desktop-file-validate readelf xvfb-run ffmpeg sox; do
  command -v "$tool" > /dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/tesk > "$work/install.log" \
  || { cat "$work/install.log" >&2; fail "cmake --install (is everything built?)"; }
mkdir -p "$work/moved here"
mv "$work/stage/opt/tesk" "$work/moved here/tesk"
rm -rf "$work/stage"
prefix="$work/moved here/tesk"
ok "installed and moved"

for file in bin/tesk lib/tesk/libPlatform.so lib/tesk/libTeskApp.so \
    share/applications/com.quorvane.tesk.desktop share/mime/packages/com.quorvane.tesk.xml \
    share/icons/hicolor/scalable/apps/com.quorvane.tesk.svg \
    share/icons/hicolor/16x16/apps/com.quorvane.tesk.png share/icons/hicolor/48x48/apps/com.quorvane.tesk.png \
    share/icons/hicolor/256x256/apps/com.quorvane.tesk.png \
    share/tesk/resources/TeskApp/ZOLTTermsOfUse.html share/tesk/resources/TeskAudio/Metronome.sf2 \
    share/tesk/resources/ZOLTGuitar/shapecaches; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
# (-quit rather than a pipe into grep -q: under pipefail, find killed by the
# early-closed pipe would read as a failure.)
[ -n "$(find "$prefix/share/tesk/resources/ZOLTMusicInformationRetrieval" -type f -print -quit)" ] \
  || fail "the analysis resources are not installed"
ok "files in their places"
[ -z "$(find "$prefix" -path "$prefix/lib/tesk/resources" -o -name '*.a' -o -name '*.h' | head -1)" ] \
  || fail "build-tree leftovers installed: $(find "$prefix" -path "$prefix/lib/tesk/resources" -o -name '*.a' -o -name '*.h' | head -3)"

desktop-file-validate "$prefix/share/applications/com.quorvane.tesk.desktop" || fail "the desktop entry is not valid"
grep -q '^Exec=tesk %F$' "$prefix/share/applications/com.quorvane.tesk.desktop" || fail "the entry does not run tesk from PATH"
ok "the desktop entry is valid"

python3 - "$prefix/share/icons/hicolor" <<'PY' || fail "an icon is not the size of its folder"
import struct, sys, pathlib
for png in pathlib.Path(sys.argv[1]).glob("*x*/apps/*.png"):
    data = png.read_bytes()
    width, height = struct.unpack(">II", data[16:24])
    want = png.parent.parent.name
    if data[:8] != b"\x89PNG\r\n\x1a\n" or f"{width}x{height}" != want:
        sys.exit(f"{png}: {width}x{height}")
PY
ok "the icons are their sizes"

# Every ELF file finds our libraries relative to itself, never in the build
# tree; system folders stay (the serial BLAS builds live in their own).
elves=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] || continue
  elves=$((elves + 1))
  paths="$(readelf -d "$file" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')"
  case "$paths" in *"$build"*) fail "$file looks into the build tree: $paths" ;; esac
  IFS=: read -r -a entries <<< "$paths"
  for entry in "${entries[@]}"; do
    case "$entry" in '$ORIGIN'* | /usr/lib/*) ;; *) fail "$file has a library path outside the tree: $entry" ;; esac
  done
done < <(find "$prefix/bin" "$prefix/lib" -type f -print0)
[ "$elves" -gt 10 ] || fail "only $elves binaries installed"
ok "$elves binaries find their libraries relative to themselves"
ldd "$prefix/bin/tesk" > "$work/ldd"
! grep -q "not found" "$work/ldd" || fail "libraries not found: $(grep 'not found' "$work/ldd")"
grep -q "$prefix/bin/../lib/tesk/libPlatform.so\|$prefix/lib/tesk/libPlatform.so" "$work/ldd" \
  || fail "tesk loads its libraries from elsewhere: $(grep libPlatform "$work/ldd")"
# The serial BLAS builds come through the tree's own links of their sonames.
for soname in libopenblas.so.0 libblis.so.4; do
  loaded="$(sed -n "s/^[[:space:]]*$soname => \(.*\) (0x.*/\1/p" "$work/ldd")"
  case "$loaded" in "$prefix"/bin/../lib/tesk/* | "$prefix"/lib/tesk/*) ;; *) fail "$soname is not loaded through the tree: $loaded" ;; esac
  case "$(readlink -f "$loaded")" in /usr/lib/*-serial/*) ;; *) fail "$soname is not the serial build: $(readlink -f "$loaded")" ;; esac
done
ok "tesk loads its own libraries from the moved tree"

# The moved tesk, with nothing pointing at the build tree, opens a song.
mkdir -p "$work/config" "$work/data" "$work/cache"
song="$work/Installed Song.mp3"
sox -n -r 44100 -c 2 "$work/song.wav" synth 8 pluck C4 pluck E4 pluck G4 vol 0.3
ffmpeg -v error -y -i "$work/song.wav" "$song"
# It stays open until the chords are cached (the network's weights come from
# the installed resources), then it is ended; a failed step ends it with 3.
shot="$out/installed-song.png"
rm -f "$shot"
status=0
env -u TESK_RESOURCE_PATH -u QT_QPA_PLATFORM -u LD_LIBRARY_PATH \
  XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  TESK_AUDIO_OUTPUT=null TESK_TRACE_TIMING=1 \
  TESK_AUTOMATION="check:termsAgreeBox;click:termsAgree;expect:TeskDocumentWindow;expect:ZOLTSpectrogramViewController;wait:1000;shot:$shot" \
  timeout 600 xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" bash -c '
    "$1" "$2" & app=$!
    for ((i = 0; i < 1000; i++)); do
      if [ -e "$3" ] && compgen -G "$4/*.chordScores" > /dev/null; then kill "$app"; wait "$app"; exit 0; fi
      kill -0 "$app" 2> /dev/null || { wait "$app"; exit $?; }
      sleep 0.5
    done
    kill "$app"; exit 124' _ "$prefix/bin/tesk" "$song" "$shot" "$work/cache/tesk/Chords" > "$work/run.log" 2>&1 \
  || status=$?
[ "$status" = 0 ] || { cat "$work/run.log" >&2; fail "the installed tesk ended with $status"; }
ok "the installed tesk accepts the terms, shows the song in its document window and finds its chords"
# The moments the start-up benchmark reads, in the order a user meets them.
moments="$(sed -n 's/^tesk-timing: \(first window shown\|document playable\) [0-9.]*$/\1/p' "$work/run.log" | head -2 | paste -sd,)"
[ "$moments" = "first window shown,document playable" ] || fail "timing lines: got '$moments'"
ok "the timing trace tells when the first window showed and the song became playable"
echo "1 passed, 0 failed"
