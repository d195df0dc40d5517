#!/usr/bin/env bash
# Times the Windows ruvelo-cli.exe under Wine against the Linux ruvelo-cli on
# one 4080 x 2800 JPEG, in the same run, and checks they write the same bytes.
#
# Usage: [RUNS=10] taskset -c 2-9 bench/windows-under-wine.sh [PICTURE.jpg]
# Builds nothing: it runs build/bin/ruvelo-cli and build-windows/bin/ruvelo-cli.exe
# (make windows), the .exe without its debugging sections, as the zip ships it
# (Wine reads an image's every section at each start: 25 MB of them cost about
# 20 ms). Both sides at the default threads and with --threads 1, interleaved
# in one hyperfine run; pin it with taskset, the same cores for both. Without a
# picture it makes a quality-90 JPEG of 4080 x 2800 from opencv-doc's photos
# with ImageMagick. Needs hyperfine, wine64, mingw-w64's strip and, to make the
# picture, imagemagick and opencv-doc.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
linux=${RUVELO_CLI:-$root/build/bin/ruvelo-cli}
built_exe=${RUVELO_CLI_EXE:-$root/build-windows/bin/ruvelo-cli.exe}
wine64=/usr/lib/wine/wine64
runs=${RUNS:-10}
for needed in "$linux" "$built_exe" "$wine64"; do
  [ -x "$needed" ] || { echo "windows-under-wine.sh: $needed is missing (cmake --build --preset default; make windows; wine64)" >&2; exit 2; }
done
command -v hyperfine >/dev/null || { echo "windows-under-wine.sh: install hyperfine" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
windows=$work/ruvelo-cli.exe
x86_64-w64-mingw32-strip --strip-debug -o "$windows" "$built_exe"
export WINEPREFIX=$root/build-windows/wine WINEDEBUG=-all
picture=${1:-}
if [ -z "$picture" ]; then
  photos=/usr/share/doc/opencv-doc/examples/data
  convert "$photos/starry_night.jpg" "$photos/fruits.jpg" "$photos/baboon.jpg" +append \
    -resize '4080x2800!' -quality 90 "$work/photo-4080x2800.jpg"
  picture=$work/photo-4080x2800.jpg
fi

"$linux" convert -o "$work/linux.xqi" "$picture" >/dev/null
"$wine64" "$windows" convert -o "$work/windows.xqi" "$picture" >/dev/null
cmp "$work/linux.xqi" "$work/windows.xqi" && echo "same bytes: $(stat -c %s "$work/linux.xqi") bytes"

# Wine's server is kept running for the whole measurement, as Windows' own
# services are between a Windows user's commands: its start (and that of the
# services it launches) is not the program's.
/usr/lib/wine/wineserver -p || true  # already running: kept as it is
trap '/usr/lib/wine/wineserver -k; rm -rf "$work"' EXIT
echo "cores $(taskset -pc $$ | sed 's/.*: //'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine -N --warmup 2 --runs "$runs" \
  -n linux "$linux convert -o $work/linux.xqi $picture" \
  -n windows-under-wine "$wine64 $windows convert -o $work/windows.xqi $picture" \
  -n "linux --threads 1" "$linux convert --threads 1 -o $work/linux.xqi $picture" \
  -n "windows-under-wine --threads 1" "$wine64 $windows convert --threads 1 -o $work/windows.xqi $picture"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
