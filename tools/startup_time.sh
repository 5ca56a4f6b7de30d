#!/usr/bin/env bash
# Time from process start to the first painted main window: the desktop program over a store of
# 100 tokens beside a minimal Qt Widgets program that shows one empty window, in the same run.
# Both leave right after their first paint (ZENTROVA_EXIT_AFTER_FIRST_PAINT). The goal is at most
# 1.3 times the minimal program's time. A third program, the minimal one with a single line of
# text (--label), shows what setting up fonts alone costs.
#   tools/startup_time.sh [runs]        (default 40 runs each)
# Measured under Qt's offscreen platform and, when an X server is at hand ($DISPLAY, or Xvfb
# installed: a private one is started), under X11 as well. Uses hyperfine when installed
# (apt-get install hyperfine), else a plain loop.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${ZENTROVA_BUILD_DIR:-"$root/build"}
runs=${1:-40}

if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build_dir" --target zentrova zentrova-cli zentrova_minimal_window --parallel 2 >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/zentrova-startup.XXXXXX")
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
export ZENTROVA_HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"

# 100 tokens installed from seeds: family 0, the serial's Luhn digit, F 00000, ten secret digits,
# and the seed's own Luhn digit.
python3 - <<'PY' >"$work/seeds"
def luhn(digits):
    total, doubled = 0, True
    for ch in reversed(digits):
        d = int(ch)
        if doubled:
            d = d * 2 - 9 if d * 2 > 9 else d * 2
        total += d
        doubled = not doubled
    return (10 - total % 10) % 10
for i in range(100):
    serial = str(7100000 + i)
    seed = "0" + str(luhn(serial)) + "00000" + "%010d" % (4711000000 + i * 7919)
    print(serial, seed + str(luhn(seed)))
PY
n=0
while read -r serial seed; do
  n=$((n + 1))
  "$build_dir/zentrova-cli" install --name "Token $n" --serial "$serial" --seed - <<<"$seed" >/dev/null
done <"$work/seeds"
count=$("$build_dir/zentrova-cli" list | grep -c "Token ")
echo "store: $count tokens"

program="$build_dir/zentrova"
minimal="$build_dir/zentrova_minimal_window"
printf '#!/bin/sh\nexec "%s" --label\n' "$minimal" >"$work/minimal-label"
chmod +x "$work/minimal-label"
export ZENTROVA_EXIT_AFTER_FIRST_PAINT=1

report() {
  python3 - "$@" <<'PY'
import sys
minimal, label, program = (float(x) for x in sys.argv[1:4])
print(f"  minimal empty window {minimal:.1f} ms, with one label {label:.1f} ms, "
      f"zentrova (100 tokens) {program:.1f} ms")
print(f"  zentrova / empty window = {program / minimal:.2f} (goal <= 1.30), "
      f"zentrova / one-label window = {program / label:.2f}")
PY
}

measure_platform() {
  echo "platform $QT_QPA_PLATFORM:"
  if command -v hyperfine >/dev/null; then
    hyperfine -N --warmup 5 --runs "$runs" --export-json "$work/times.json" --style none \
      "$minimal" "$work/minimal-label" "$program" >/dev/null 2>&1
    # shellcheck disable=SC2046
    report $(python3 -c '
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(r["median"] * 1000)' "$work/times.json")
  else
    one() {
      local start end
      start=$(date +%s%N)
      "$1" >/dev/null
      end=$(date +%s%N)
      echo $(((end - start) / 1000))
    }
    for _ in 1 2 3 4 5; do one "$minimal" >/dev/null; one "$work/minimal-label" >/dev/null; one "$program" >/dev/null; done
    : >"$work/a"; : >"$work/b"; : >"$work/c"
    for _ in $(seq "$runs"); do
      one "$minimal" >>"$work/a"
      one "$work/minimal-label" >>"$work/b"
      one "$program" >>"$work/c"
    done
    # shellcheck disable=SC2046
    report $(python3 -c '
import statistics, sys
for f in sys.argv[1:]:
    print(statistics.median(int(l) for l in open(f)) / 1000)' "$work/a" "$work/b" "$work/c")
  fi
}

echo "median time from start to first paint, $runs runs each:"
QT_QPA_PLATFORM=offscreen measure_platform
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -S "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
  done
  export DISPLAY=$display
fi
if [ -n "${DISPLAY:-}" ]; then
  QT_QPA_PLATFORM=xcb measure_platform
fi
