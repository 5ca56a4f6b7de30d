#!/usr/bin/env bash
# Whole-process timing of zentrova-cli against oathtool on a 100-token store, alternated in one
# hyperfine run per pair:
#   list  vs oathtool computing one HOTP                         (goal: ratio <= 1.5)
#   otp N vs oathtool plus a bare durable replace of a file of
#         the store's size: write, fsync, rename, fsync the dir  (goal: ratio <= 1.0)
# Builds nothing of the project: give it a build directory that holds zentrova-cli (a Release
# build for figures that mean something).
#   bench/cli_vs_oathtool.sh BUILD_DIR [RUNS]
set -euo pipefail

build_dir=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-300}
cli=$(cd "$build_dir" && pwd)/zentrova-cli
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for tool in "$cli" hyperfine oathtool cc python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZENTROVA_HOME=$work/store
mkdir -m 700 "$ZENTROVA_HOME"
cc -O2 -o "$work/durable_replace" "$here/durable_replace.c"

# 100 counter tokens, no PIN; the same 20-byte seed (RFC 4226's) for every one.
secret_base32=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ
secret_hex=3132333435363738393031323334353637383930
for i in $(seq 0 99); do
  echo "otpauth://hotp/Bench:user$i?secret=$secret_base32&issuer=Bench&counter=0"
done | "$cli" add-link >/dev/null
store=$(find "$ZENTROVA_HOME" -maxdepth 1 -name '*.dat' | head -1)
store_size=$(stat -c %s "$store")
[ "$("$cli" list | wc -l)" -eq 100 ] || { echo "the store does not hold 100 tokens" >&2; exit 1; }
echo "store: $store_size bytes, 100 tokens; load: $(cut -d' ' -f1-3 /proc/loadavg)"

# hyperfine runs all of one command's runs, then the other's: in rounds that swap the order,
# a change of the machine's load meanwhile falls on both sides alike.
rounds=6
common=(--warmup 10 --runs $(((runs + rounds - 1) / rounds)) -N --style basic)
for round in $(seq 1 $rounds); do
  list=(-n "zentrova-cli list" "$cli list" -n "oathtool hotp" "oathtool --hotp $secret_hex -c 7")
  otp=(-n "zentrova-cli otp 42" "$cli otp 42"
       -n "oathtool + durable replace"
       "$work/durable_replace $work/replaced.dat $store_size -- oathtool --hotp $secret_hex -c 7")
  if [ $((round % 2)) -eq 0 ]; then  # the same commands, the other one first
    list=("${list[@]:3:3}" "${list[@]:0:3}")
    otp=("${otp[@]:3:3}" "${otp[@]:0:3}")
  fi
  hyperfine "${common[@]}" --export-json "$work/list.$round.json" "${list[@]}" >/dev/null
  hyperfine "${common[@]}" --export-json "$work/otp.$round.json" "${otp[@]}" >/dev/null
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$work" $rounds <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
goals = {"list": 1.5, "otp": 1.0}
for name, goal in goals.items():
    times = {}
    for round in range(1, rounds + 1):
        for result in json.load(open(f"{work}/{name}.{round}.json"))["results"]:
            times.setdefault(result["command"], []).extend(result["times"])
    (ours, our_times), (theirs, their_times) = sorted(times.items(), key=lambda c: "zentrova" not in c[0])
    def show(command, t):
        q = statistics.quantiles(t, n=4)
        return (f"{command:<28} median {statistics.median(t)*1e3:6.2f} ms  mean "
                f"{statistics.mean(t)*1e3:6.2f} ± {statistics.stdev(t)*1e3:5.2f} ms  "
                f"IQR {q[0]*1e3:.2f}-{q[2]*1e3:.2f} ms  ({len(t)} runs)")
    print(show(ours, our_times))
    print(show(theirs, their_times))
    ratio_median = statistics.median(our_times) / statistics.median(their_times)
    ratio_mean = statistics.mean(our_times) / statistics.mean(their_times)
    verdict = "met" if ratio_median <= goal else "NOT met"
    print(f"{name}: ratio {ratio_median:.2f}x by median, {ratio_mean:.2f}x by mean"
          f" (goal <= {goal}x: {verdict})\n")
PY
