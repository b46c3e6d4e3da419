# Sourced by the scripts that drive tesk through its automation entry: a fresh
# home for it in a temporary folder, and the helpers they share.
#   after: tesk=… out=… timeout_ms=…
for tool in ffmpeg xvfb-run; do
  command -v "$tool" > /dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/config" "$work/data" "$work/cache"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export TESK_AUDIO_OUTPUT=null

run() {  # run NAME AUTOMATION [ARGS...]: the printed values land in $work/NAME.values, the log in $out/NAME.log
  local name="$1" steps="$2"; shift 2
  env -u QT_QPA_PLATFORM TESK_AUTOMATION="timeout:$timeout_ms;$steps" \
    timeout 300 xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "$tesk" "$@" \
    > "$work/$name.values" 2> "$out/$name.log"
}
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then echo "FAIL: $1: expected $2, got $3" >&2; exit 1; fi
  echo "ok: $1"
}
alone() {  # the next run opens only the songs it is given: those open when the last one quit come back otherwise
  local defaults="$XDG_CONFIG_HOME/tesk/UserDefaults.json"
  [ -f "$defaults" ] || return 0
  python3 - "$defaults" <<'PY'
import json, sys
with open(sys.argv[1]) as f:
    defaults = json.load(f)
defaults["OpenDocuments"] = []
with open(sys.argv[1], "w") as f:
    json.dump(defaults, f)
PY
}
