#!/usr/bin/env bash
# The idle cost of the codes at a glance: the desktop program left alone for SECONDS (60) over a
# store of 20 time-based tokens, once with "CodesAtGlance" on and once off, one after the other,
# each under the offscreen platform (the window counts as shown). For each: the CPU time the whole
# process used (user + system, from /proc/PID/stat) and its wakeups (voluntary context switches,
# from /proc/PID/status), both taken after a 5-second start so that start-up is not counted.
# Builds nothing: give it a build directory that holds zentrova and zentrova-cli.
#   bench/glance_idle.sh BUILD_DIR [SECONDS]
set -euo pipefail

build_dir=$(cd "${1:?usage: $0 BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-60}
ticks=$(getconf CLK_TCK)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZENTROVA_HOME=$work/store XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$ZENTROVA_HOME" "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME/Vostrel Security"
for i in $(seq 1 20); do
  echo "otpauth://totp/Bench:user$i?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Bench"
done | "$build_dir/zentrova-cli" add-link >/dev/null

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
wakeups() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$1/status"; }

for glance in true false; do
  printf '[General]\nLanguage=9\nCodesAtGlance=%s\n' "$glance" \
    >"$XDG_CONFIG_HOME/Vostrel Security/ZentrovaCE.conf"
  QT_QPA_PLATFORM=offscreen "$build_dir/zentrova" >/dev/null 2>&1 &
  pid=$!
  sleep 5
  cpu0=$(cpu_ticks "$pid")
  wake0=$(wakeups "$pid")
  sleep "$seconds"
  cpu1=$(cpu_ticks "$pid")
  wake1=$(wakeups "$pid")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  awk -v g="$glance" -v c=$((cpu1 - cpu0)) -v w=$((wake1 - wake0)) -v t="$ticks" -v s="$seconds" \
    'BEGIN { printf "CodesAtGlance=%-5s  CPU %.2f s in %d s (%.2f%%)  wakeups %d (%.1f/s)\n",
             g, c / t, s, 100 * c / t / s, w, w / s }'
done
