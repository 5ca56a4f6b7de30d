#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 into build-fuzz/, replays every seed corpus, then
# fuzzes each target for the given number of seconds on a scratch copy of its corpus. By default
# the targets share two minutes (at least 4 s each), so that CI stays within its 40 minutes on two
# cores as targets are added; longer runs are for a developer's machine (tools/fuzz.sh 600).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
shopt -s nullglob
sources=("$root"/fuzz/*_fuzz.cpp)
shared=$((120 / (${#sources[@]} > 0 ? ${#sources[@]} : 1)))
seconds=${1:-$((shared > 4 ? shared : 4))}
build_dir="$root/build-fuzz"

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZENTROVA_BUILD_FUZZ=ON -DZENTROVA_BUILD_TESTS=OFF -DZENTROVA_BUILD_GUI=OFF >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"

# The decrypting targets open zentrova-crypto.so, which lives in the build directory.
export ZENTROVA_MODULE_DIR="$build_dir"
status=0
echo "--- ${#sources[@]} targets, ${seconds}s of fuzzing each"
for source in "${sources[@]}"; do
  target=$(basename "$source" .cpp)
  corpus="$root/fuzz/corpus/${target%_fuzz}"
  if [ ! -d "$corpus" ] || [ -z "$(ls -A "$corpus")" ]; then
    echo "fuzz: $target has no seed corpus in $corpus" >&2
    status=1
    continue
  fi
  echo "--- $target: replaying $(ls "$corpus" | wc -l) seeds"
  "$build_dir/fuzz/$target" -runs=0 "$corpus"/* >/dev/null 2>"$build_dir/$target.replay.log" \
    || { cat "$build_dir/$target.replay.log"; status=1; continue; }
  scratch=$(mktemp -d)
  cp "$corpus"/* "$scratch"/
  echo "--- $target: fuzzing for ${seconds}s"
  "$build_dir/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build_dir/$target-" "$scratch" 2>"$build_dir/$target.fuzz.log" \
    || { tail -n 60 "$build_dir/$target.fuzz.log"; status=1; }
  rm -rf "$scratch"
done
exit $status
