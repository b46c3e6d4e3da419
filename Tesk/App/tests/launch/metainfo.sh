#!/usr/bin/env bash
# What software centres read of Tesk: the AppStream metadata validates without
# a single remark (offline: no screenshot is fetched), each screenshot is a
# picture of docs/screenshots/ at its stated size, the newest release is the
# project's version and the Debian changelog's newest entry, and the media
# types it provides are the ones the desktop entry opens. Skipped (exit 77)
# without appstreamcli.
#   metainfo.sh SOURCE_DIR VERSION
set -euo pipefail
source_dir="$1"
version="$2"
command -v appstreamcli > /dev/null || { echo "skipped: appstreamcli is missing"; exit 77; }
desktop="$source_dir/Tesk/App/Resources/desktop"
metainfo="$desktop/com.quorvane.tesk.metainfo.xml"

report="$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1)" || { echo "$report" >&2; echo "FAIL: not valid" >&2; exit 1; }
[ "$(echo "$report" | grep -c '^[EWIP]:')" = 0 ] || { echo "$report" >&2; echo "FAIL: the validator has remarks" >&2; exit 1; }
echo "ok: appstreamcli validates it without remarks"

python3 - "$metainfo" "$desktop/com.quorvane.tesk.desktop" "$source_dir/docs/screenshots" "$version" \
    "$source_dir/cmake/debian/changelog" <<'PY'
import email.utils, pathlib, struct, sys, xml.etree.ElementTree as ET
metainfo, desktop, screenshots, version, changelog = sys.argv[1:]
root = ET.parse(metainfo).getroot()
def fail(message):
    sys.exit("FAIL: " + message)

images = root.findall("screenshots/screenshot/image")
if not images:
    fail("no screenshots")
for image in images:
    name = image.text.rsplit("/", 1)[-1]
    picture = pathlib.Path(screenshots, name)
    if not picture.is_file():
        fail(f"{name} is not in docs/screenshots")
    width, height = struct.unpack(">II", picture.read_bytes()[16:24])
    if (image.get("width"), image.get("height")) != (str(width), str(height)):
        fail(f"{name} is {width}x{height}, the metadata says {image.get('width')}x{image.get('height')}")
print(f"ok: its {len(images)} screenshots are pictures of docs/screenshots at their sizes")

releases = root.findall("releases/release")
if not releases or releases[0].get("version") != version:
    fail(f"the newest release is {[r.get('version') for r in releases[:1]]}, the project's version {version}")
# The Debian changelog's newest entry: "tesk (VERSION) ...", then " -- NAME  DATE".
entry = open(changelog).read().split("\n -- ", 1)
entry_version = entry[0].split("(", 1)[1].split(")", 1)[0]
entry_date = email.utils.parsedate_to_datetime(entry[1].split("  ", 1)[1].splitlines()[0]).date().isoformat()
if (entry_version, entry_date) != (version, releases[0].get("date")):
    fail(f"the Debian changelog's newest entry is {entry_version} of {entry_date}, "
         f"the metadata's {version} of {releases[0].get('date')}")
print("ok: the newest release is the project's version, dated as the Debian changelog's")

provided = [m.text for m in root.findall("provides/mediatype")]
opened = next(l for l in open(desktop) if l.startswith("MimeType=")).strip().split("=", 1)[1].rstrip(";").split(";")
if provided != opened:
    fail(f"provided {provided}, the desktop entry opens {opened}")
if root.findtext("launchable") != pathlib.Path(desktop).name:
    fail("the launchable is not the desktop entry")
print("ok: it provides the media types the desktop entry opens")
PY
echo "1 passed, 0 failed"
