#!/usr/bin/env bash
# The application declared to the desktop: a valid .desktop entry that runs the
# built executable, and MIME types that name Tesk as the handler of song
# documents. Skipped (exit 77) where the desktop tools are missing.
#   desktop-entry.sh SOURCE_DIR TESK
set -euo pipefail
source_dir="$1"
tesk="$2"
for tool in desktop-file-validate xdg-mime update-mime-database; do
  command -v "$tool" > /dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" XDG_DATA_DIRS="$work/data:/usr/share" XDG_CONFIG_HOME="$work/config"
check() {
  if [ "$2" != "$3" ]; then echo "FAIL: $1: expected $2, got $3" >&2; exit 1; fi
  echo "ok: $1"
}

desktop-file-validate "$source_dir/Tesk/App/Resources/desktop/com.quorvane.tesk.desktop"
"$source_dir/scripts/install-desktop-entry" "$tesk"
entry="$XDG_DATA_HOME/applications/com.quorvane.tesk.desktop"
desktop-file-validate "$entry"
check "the entry runs the built executable" "Exec=\"$(cd "$(dirname "$tesk")" && pwd)/$(basename "$tesk")\" %F" "$(grep '^Exec=' "$entry")"
check "song documents open with Tesk" com.quorvane.tesk.desktop "$(xdg-mime query default application/x-tesk-document)"
echo "old" > "$work/Song.tesk"
check "an older song document is known by its type" application/x-tesk-legacy-document "$(xdg-mime query filetype "$work/Song.tesk")"
echo "1 passed, 0 failed"
