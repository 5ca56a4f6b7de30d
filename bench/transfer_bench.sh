#!/usr/bin/env bash
# Whole-process timing of moving tokens, with farm-bench (median of RUNS):
#   import   zentrova-cli import of an andOTP file of COUNT tokens into an empty store
#            (one transaction; the file written by tests/cli/import_fixtures.py)
#   dry-run  the same file judged with --dry-run (what the window's preview does)
#   guess    zentrova-cli restore of a backup with a wrong password, against zentrova-cli list
#            on the same store: the difference of the medians is what one password guess costs
# Builds nothing: give it a build directory that holds zentrova-cli (a Release build for figures
# that mean something).
#   bench/transfer_bench.sh BUILD_DIR [COUNT] [RUNS]
set -euo pipefail

build_dir=${1:?usage: $0 BUILD_DIR [COUNT] [RUNS]}
count=${2:-1000}
runs=${3:-7}
cli=$(cd "$build_dir" && pwd)/zentrova-cli
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for tool in "$cli" farm-bench /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/../tests/cli/import_fixtures.py" "$work" "$count"
export XDG_CONFIG_HOME=$work/config

echo "== import of $count tokens into an empty store (whole process)"
farm-bench -n "$runs" --timeout 600 -- sh -c \
  "rm -rf '$work/store' && export ZENTROVA_HOME='$work/store' && exec '$cli' import '$work/many.json'"

echo "== import --dry-run of the same file (the preview's judgement)"
rm -rf "$work/store"
farm-bench -n "$runs" --timeout 600 -- sh -c \
  "export ZENTROVA_HOME='$work/store' && exec '$cli' import --dry-run '$work/many.json'"

echo "== one password guess on a backup"
export ZENTROVA_HOME=$work/store
rm -rf "$ZENTROVA_HOME"
"$cli" import "$work/many.json" >/dev/null
umask 077
printf 'correct horse battery\ncorrect horse battery\n' >"$work/right"
printf 'wrong horse battery\n' >"$work/wrong"
"$cli" --secrets-file "$work/right" backup "$work/tokens.zbak" >/dev/null
# A and B alternate; a guess costs A's median less B's (the same start-up, store read and exit).
farm-bench -n "$runs" --timeout 600 --vs "'$cli' list" -- sh -c \
  "exec '$cli' --secrets-file '$work/wrong' restore '$work/tokens.zbak' 2>/dev/null"
