#!/usr/bin/env bash
# The page's speed: a 4080 x 2800 JPEG converted in headless Chromium (the page's worker, one thread,
# as the page runs it) against ruvelo-cli convert --threads 1, in the same run, and the time a
# slider move takes to show its preview.
#   [CPU=N] bench/web-speed.sh [PHOTO.jpg] [RUNS]
# Both sides run on processor N alone (default 2), Chromium with all its
# processes and the CLI alike; the load average is printed before and after.
# Without a photo, one of opencv-doc's (Debian package opencv-doc) is scaled to 4080 x 2800 by
# ImageMagick. Builds build/ and build-web/ first (make build web).
set -euo pipefail
cd "$(dirname "$0")/.."
# Builds niced, on the processors builds may use here (see the README).
nice -n 15 taskset -c 2-14 make --no-print-directory build web >/dev/null
cmake --build build-web --target browser_test >/dev/null
picture=${1:-}
if [ -z "$picture" ]; then
  picture=build-web/bench-4080x2800.jpg
  if [ ! -e "$picture" ]; then
    source=/usr/share/doc/opencv-doc/examples/data/building.jpg
    [ -e "$source" ] || source=res/samples/ruvelo-sample.jpg
    convert "$source" -resize '4080x2800!' -quality 90 "$picture"
  fi
fi
cp bench/web_speed.mjs build-web/browser-test/
cpu=${CPU:-2}
echo "processor $cpu for both (taskset -c $cpu); load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
taskset -c "$cpu" node build-web/browser-test/web_speed.mjs build-web/site build/bin/ruvelo-cli "$picture" "${2:-5}"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
