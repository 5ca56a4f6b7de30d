#!/usr/bin/env bash
# Whole-process time of `zentrova-cli otp 0` on a store of 100 tokens beside oathtool computing one
# HOTP, side by side in one hyperfine run.
#   tools/cli_time.sh [build directory] [runs]
# The store lives in a temporary directory under $TMPDIR (a disk, so every save is flushed there);
# when /dev/shm exists the same store is timed on tmpfs as well, which shows the time without the
# flush. `list` (which writes nothing) is timed for reference.
# Needs hyperfine (apt-get install hyperfine) and oathtool.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-"$root/build"}
runs=${2:-300}
cli="$build/zentrova-cli"
for tool in hyperfine oathtool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "$cli is missing: build the zentrova-cli target first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zentrova-cli-time-XXXXXX")
shm=""
cleanup() { rm -rf "$work" ${shm:+"$shm"}; }
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config"
export ZENTROVA_HOME="$work/data"

# The Luhn digit to append to a string of decimal digits.
luhn() {
  local digits=$1 sum=0 doubled=1 i d
  for ((i = ${#digits} - 1; i >= 0; i--)); do
    d=${digits:i:1}
    if ((doubled)); then
      d=$((d * 2))
      ((d > 9)) && d=$((d - 9))
    fi
    sum=$((sum + d))
    doubled=$((1 - doubled))
  done
  echo $(((10 - sum % 10) % 10))
}

# 100 counter tokens, six digits, with a host value (parameters 00040).
for i in $(seq 1 100); do
  serial=$((100000 + i))
  secret=$(printf '%010d' $((i * 7919)))
  body="0$(luhn "$serial")00040$secret"
  "$cli" install --name "Token $i" --serial "$serial" --seed - <<<"$body$(luhn "$body")"
done
echo "store: $(stat -c %s "$ZENTROVA_HOME/zentrova5.dat") bytes, $("$cli" list | wc -l) tokens"

commands=(-n "zentrova-cli otp 0 (100 tokens, disk)" "$cli otp 0")
if [ -d /dev/shm ] && shm=$(mktemp -d /dev/shm/zentrova-cli-time-XXXXXX); then
  cp -r "$ZENTROVA_HOME" "$shm/data"
  commands+=(-n "zentrova-cli otp 0 (100 tokens, tmpfs)" "$cli --data-dir $shm/data otp 0")
fi
commands+=(-n "zentrova-cli list (100 tokens, no save)" "$cli list")
commands+=(-n "oathtool one HOTP" "oathtool --hotp -c 1 3132333435363738393031323334353637383930")

hyperfine -N --warmup 20 --runs "$runs" --export-markdown "$work/times.md" "${commands[@]}"
echo
cat "$work/times.md"
