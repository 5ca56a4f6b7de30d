#!/usr/bin/env bash
# Renders the desktop program's screenshots into docs/screenshots/ under Qt's offscreen platform,
# in English, Spanish and Chinese, at scale 1 and 2 (files ending in @2x): the list in icon, small icon, list and
# detail view (the codes at a glance in each), the tray menu, the result view with a
# host value, the PIN service, Properties, Add from link and Export dialogs, the preview of Restore
# from backup, and the locked window.
# Needs fonts-dejavu-core and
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
# Scale 2 on a 1920x1200 screen (960x600 logical pixels).
screens=$(mktemp --suffix=.json)
trap 'rm -f "$screens"' EXIT
echo '{"screens": [{"name": "hidpi", "x": 0, "y": 0, "width": 1920, "height": 1200, "logicalDpi": 96}]}' >"$screens"
for language in en es zh; do
  QT_QPA_PLATFORM=offscreen "$build_dir/zentrova_screenshots" "$out" "$language" 2>/dev/null
  QT_QPA_PLATFORM="offscreen:configfile=$screens" QT_SCALE_FACTOR=2 \
    "$build_dir/zentrova_screenshots" "$out" "$language" @2x 2>/dev/null
done
