#!/usr/bin/env bash
# Renders the desktop program's screenshots into docs/screenshots/ under Qt's offscreen platform,
# once in English and once in Chinese: the list in icon and detail view, the result view with a
# host value, and the PIN service and Properties dialogs. Needs fonts-dejavu-core and
# fonts-wqy-microhei (tools/setup.sh installs both).
#   tools/screenshots.sh [output folder]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${ZENTROVA_BUILD_DIR:-"$root/build"}
out=${1:-"$root/docs/screenshots"}

if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S "$root" -B "$build_dir" -G Ninja >/dev/null
fi
cmake --build "$build_dir" --target zentrova_screenshots --parallel 2

mkdir -p "$out"
for language in en zh; do
  QT_QPA_PLATFORM=offscreen "$build_dir/zentrova_screenshots" "$out" "$language" 2>/dev/null
done
