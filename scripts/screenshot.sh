#!/usr/bin/env bash
# Starts the dialog in a virtual X display with a sample picture loaded and
# saves a screenshot of it: scripts/screenshot.sh [PICTURE] [OUTPUT.png]
# (QT_SCALE_FACTOR=2 scripts/screenshot.sh ... for the dialog at 200 %)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
picture=${1:-$top/res/samples/ruvelo-sample.jpg}
output=${2:-$top/docs/dialog.png}
mkdir -p "$(dirname "$output")"

for tool in Xvfb import; do
  command -v "$tool" >/dev/null || { echo "screenshot.sh: needs $tool (Debian packages xvfb and imagemagick)" >&2; exit 2; }
done

display=:$((90 + RANDOM % 100))
# Room for the dialog at 200 % too.
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp &
xvfb=$!
trap 'kill "$ruvelo" "$xvfb" 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display QT_QPA_PLATFORM=xcb "$top/build/bin/ruvelo" "$picture" &
ruvelo=$!
sleep 3
# No window manager runs, so the dialog sits alone on the black root window: trim to it.
DISPLAY=$display import -window root -trim +repage "$output"
echo "wrote $output"
