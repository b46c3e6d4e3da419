#!/usr/bin/env bash
# The Debian package as a Linux user installs it: made by CPack from the built
# tree, with its dependencies from the linked libraries, everything under /usr,
# no lintian error; every dependency found by apt in this machine's archive
# (or installed); installed with dpkg into a fresh root whose only programs are
# the ones its maintainer scripts run (its dependencies are this machine's, so
# dpkg is told not to look for them there); then the installed tesk opens a
# song under a virtual X server and analyses it with the installed resources.
# Skipped (exit 77) where a tool is missing.
#   debian-package.sh BUILD_DIR OUTPUT_FOLDER
set -euo pipefail
export PATH="$PATH:/usr/sbin:/sbin"  # dpkg and ldconfig, for a user whose path lacks them
build="$(cd "$1" && pwd)"
out="$2"
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps lintian apt-get appstreamcli xvfb-run ffmpeg sox readelf; do
  command -v "$tool" > /dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
# dpkg chroots into the fresh root to run the package's scripts: root, or root
# of a user namespace of our own.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  unshare --map-root-user true 2> /dev/null || { echo "skipped: neither root nor a user namespace"; exit 77; }
  as_root=(unshare --map-root-user)
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack (is everything built?)"; }
debs=("$work"/package/*.deb)
[ "${#debs[@]}" = 1 ] || fail "cpack made ${#debs[@]} packages"
deb="${debs[0]}"
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
[ "$(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version)" = "tesk $version" ] \
  || fail "the package is $(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version), not tesk $version"
ok "cpack made $(basename "$deb")"

# The dependencies come from what the binaries link, and name what tesk loads
# without linking it.
depends="$(dpkg-deb -f "$deb" Depends)"
for package in libc6 libstdc++6 libqt6widgets6 libqt6svg6 libavformat59 libfftw3-single3 librubberband2 \
    libfluidsynth3 libportaudio2 libasound2 qt6-qpa-plugins fonts-sil-charis libopenblas0-serial libblis4-serial; do
  case ", $depends," in *", $package"[\ ,]*) ;; *) fail "the package does not depend on $package: $depends" ;; esac
done
case "$depends" in *libgtest* | *libbenchmark* | *libqt6test* | *-dev*) fail "a build-time or test package among the dependencies: $depends" ;; esac
ok "it depends on the libraries tesk links and on what it loads"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' > "$work/contents"
! grep -v '^usr/' "$work/contents" | grep -q . || fail "files outside /usr: $(grep -v '^usr/' "$work/contents" | head -3)"
for file in usr/bin/tesk usr/lib/tesk/libPlatform.so usr/lib/tesk/libopenblas.so.0 \
    usr/share/applications/com.quorvane.tesk.desktop usr/share/mime/packages/com.quorvane.tesk.xml \
    usr/share/metainfo/com.quorvane.tesk.metainfo.xml usr/share/man/man1/tesk.1.gz \
    usr/share/icons/hicolor/scalable/apps/com.quorvane.tesk.svg usr/share/icons/hicolor/48x48/apps/com.quorvane.tesk.png \
    usr/share/doc/tesk/copyright usr/share/doc/tesk/changelog.gz \
    usr/share/tesk/resources/TeskApp/ZOLTTermsOfUse.html usr/share/tesk/resources/TeskAudio/Metronome.sf2; do
  grep -qx "$file" "$work/contents" || fail "$file is not in the package"
done
grep -q '^usr/share/tesk/resources/ZOLTMusicInformationRetrieval/.' "$work/contents" \
  || fail "the analysis resources are not in the package"
ok "everything is under /usr, in its place"

# Every tag, pedantic and experimental ones included.
lintian --tag-display-limit 0 --display-info --display-experimental --pedantic "$deb" \
  > "$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
! grep -q '^E: ' "$work/lintian.log" || fail "lintian reports errors"
ok "lintian reports no error"
# Private libraries need no ldconfig; Debian's hardening and stripping.
for tag in maintscript-calls-ldconfig hardening-no-bindnow hardening-no-fortify-functions hardening-no-relro \
    hardening-no-pie binary-has-unneeded-section; do
  ! grep -q "^[EWIPX]: tesk[^:]*: $tag" "$work/lintian.log" || fail "lintian: $(grep -m 3 ": $tag" "$work/lintian.log")"
done
ok "lintian finds no ldconfig call, every binary hardened and stripped"
scripts="$(dpkg-deb -I "$deb" | grep -oE ' (preinst|postinst|prerm|postrm)( |$)' || true)"
[ -z "$scripts" ] || fail "the package has maintainer scripts:$scripts"
ok "the package has no maintainer scripts"

apt-get --simulate --no-install-recommends install "$deb" > "$work/apt.log" 2>&1 \
  || { cat "$work/apt.log" >&2; fail "apt cannot satisfy the dependencies"; }
grep -q '^Inst tesk ' "$work/apt.log" || { cat "$work/apt.log" >&2; fail "apt would not install tesk"; }
ok "apt finds every dependency"

# A fresh root: an empty package database, a shell and ldconfig (for scripts a
# package might have), nothing else.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/etc" "$root/tmp"
touch "$root/var/lib/dpkg/status" "$root/etc/ld.so.conf"
for program in /bin/sh "$(command -v ldconfig)"; do
  mkdir -p "$root$(dirname "$program")"
  cp -L "$program" "$root$program"
  for library in $(ldd "$program" 2> /dev/null | grep -o '/[^ ]*'); do
    mkdir -p "$root$(dirname "$library")"
    cp -L "$library" "$root$library"
  done
done
"${as_root[@]}" dpkg --root="$root" --force-depends --install "$deb" > "$work/dpkg.log" 2>&1 \
  || { cat "$work/dpkg.log" >&2; fail "dpkg --install"; }
[ "$(dpkg --root="$root" -s tesk | sed -n 's/^Status: //p')" = "install ok installed" ] || fail "tesk is not installed"
[ -z "$(dpkg --root="$root" -C)" ] || fail "dpkg finds tesk half installed: $(dpkg --root="$root" -C)"
ok "dpkg installs it"
# What ships links no test library.
for binary in "$root/usr/bin/tesk" "$root"/usr/lib/tesk/*.so; do
  [ -L "$binary" ] && continue
  ! readelf -d "$binary" | grep -q 'NEEDED.*libQt6Test' || fail "$(basename "$binary") links Qt Test"
done
ok "nothing installed links Qt Test"

# The links to the serial BLAS builds reach the files of the packages depended on.
prefix="$root/usr"
for link in "$prefix"/lib/tesk/*; do
  [ -L "$link" ] || continue
  target="$(realpath -ms "/usr/lib/tesk/$(readlink "$link")")"
  owner="$(dpkg -S "$target" 2> /dev/null | cut -d: -f1)"
  [ -n "$owner" ] || fail "$(basename "$link") points at $target, which no package holds"
  case ", $depends," in *", $owner"[\ ,]*) ;; *) fail "$target belongs to $owner, which the package does not depend on" ;; esac
  # The dependency, as installed in the fresh root.
  mkdir -p "$root$(dirname "$(dirname "$target")")"
  [ -e "$root$(dirname "$target")" ] || ln -s "$(dirname "$target")" "$root$(dirname "$target")"
done
ldd "$prefix/bin/tesk" > "$work/ldd"
! grep -q "not found" "$work/ldd" || fail "libraries not found: $(grep 'not found' "$work/ldd")"
loaded="$(sed -n 's/^[[:space:]]*libopenblas.so.0 => \(.*\) (0x.*/\1/p' "$work/ldd")"
case "$loaded" in "$prefix"/bin/../lib/tesk/*) ;; *) fail "the BLAS comes from $loaded" ;; esac
case "$(readlink -f "$loaded")" in /usr/lib/*/openblas-serial/*) ;; *) fail "the BLAS is not the serial build" ;; esac
ok "its links reach the serial BLAS builds it depends on"

report="$(appstreamcli validate-tree --no-net --pedantic "$root" 2>&1)" \
  || { echo "$report" >&2; fail "appstreamcli validate-tree"; }
ok "the installed metadata and desktop entry validate together"
[ "$("$prefix/bin/tesk" --version | head -1)" = "tesk $version" ] || fail "the installed tesk says $("$prefix/bin/tesk" --version)"
ok "the installed tesk answers --version"

# The installed tesk, with nothing pointing at the build tree, opens a song and
# finds its chords with the installed network weights; a failed step ends it with 3.
mkdir -p "$work/config" "$work/data" "$work/cache"
sox -n -r 44100 -c 2 "$work/song.wav" synth 8 pluck C4 pluck E4 pluck G4 vol 0.3
ffmpeg -v error -y -i "$work/song.wav" -metadata title="Packaged Song" "$work/Packaged Song.mp3"
shot="$out/packaged-song.png"
rm -f "$shot"
status=0
env -u TESK_RESOURCE_PATH -u QT_QPA_PLATFORM -u LD_LIBRARY_PATH \
  XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" TESK_AUDIO_OUTPUT=null \
  TESK_AUTOMATION="timeout:60000;check:termsAgreeBox;click:termsAgree;expect:TeskDocumentWindow;doc:title:^Packaged Song$;doc:chords:^[1-9];wait:1500;shot:$shot;quit" \
  timeout 300 xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "$prefix/bin/tesk" "$work/Packaged Song.mp3" \
  > "$work/run.log" 2>&1 || status=$?
[ "$status" = 0 ] || { cat "$work/run.log" >&2; fail "the installed tesk ended with $status"; }
[ -s "$shot" ] || fail "no picture of the window"
ok "the installed tesk opens a song and finds its chords"
echo "1 passed, 0 failed"
