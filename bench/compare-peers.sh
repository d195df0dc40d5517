#!/usr/bin/env bash
# Times ruvelo-cli convert against cjpeg and ffmpeg's MPEG-1 intra encoder on one BMP, and measures their peak memory.
#
# Usage: bench/compare-peers.sh [PICTURE.bmp]
# Builds nothing: it runs build/bin/ruvelo-cli (or $RUVELO_CLI). Without a
# picture it makes a 4080 x 2800 24-bit BMP from the sample picture.
# Needs the Debian packages hyperfine, libjpeg-turbo-progs (cjpeg), ffmpeg,
# time (/usr/bin/time) and, to make the picture, imagemagick.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${RUVELO_CLI:-$root/build/bin/ruvelo-cli}
runs=${RUNS:-15}

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v cjpeg >/dev/null || missing+=(libjpeg-turbo-progs)
command -v ffmpeg >/dev/null || missing+=(ffmpeg)
[ -x /usr/bin/time ] || missing+=(time)
[ $# -ge 1 ] || command -v convert >/dev/null || missing+=(imagemagick)
if [ ${#missing[@]} -gt 0 ]; then
  echo "compare-peers.sh: install the Debian packages: ${missing[*]}" >&2
  exit 2
fi
if [ ! -x "$cli" ]; then
  echo "compare-peers.sh: $cli is missing; build first (cmake --build --preset default)" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -ge 1 ]; then
  picture=$1
else
  picture=$work/picture.bmp
  convert "$root/res/samples/ruvelo-sample.jpg" -resize '4080x2800!' -type TrueColor "BMP3:$picture"
fi

names=(ours-1-thread ours-all-threads cjpeg ffmpeg-mpeg1)
commands=(
  "$cli convert --quiet --threads 1 -o $work/one.xqi $picture"
  "$cli convert --quiet -o $work/all.xqi $picture"
  "cjpeg -quality 75 -outfile $work/out.jpg $picture"
  "ffmpeg -loglevel error -y -i $picture -c:v mpeg1video -q:v 3 -threads 1 $work/out.m1v"
)

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "picture: $picture ($(stat -c %s "$picture") bytes)"
echo

hyperfine_arguments=(-N --warmup 3 --runs "$runs" --export-csv "$work/times.csv" --style basic)
for i in "${!names[@]}"; do hyperfine_arguments+=(-n "${names[$i]}" "${commands[$i]}"); done
hyperfine "${hyperfine_arguments[@]}" >/dev/null

# Mean wall time in milliseconds of each command, in the order above.
mapfile -t means < <(awk -F, 'NR > 1 { printf "%.1f\n", $2 * 1000 }' "$work/times.csv")

echo "peak memory (maximum resident set) and mean time over $runs runs:"
for i in "${!names[@]}"; do
  # shellcheck disable=SC2086  # the command is split into its words on purpose
  kilobytes=$(/usr/bin/time -f %M ${commands[$i]} 2>&1 >/dev/null | tail -n 1)
  printf '  %-17s %8.1f ms %8d KiB\n' "${names[$i]}" "${means[$i]}" "$kilobytes"
done
echo

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
check() { awk -v value="$1" -v limit="$2" -v sense="$3" 'BEGIN { ok = sense == "<=" ? value <= limit : value >= limit; print ok ? "holds" : "MISSED" }'; }
one=$(ratio "${means[0]}" "${means[2]}")
all=$(ratio "${means[1]}" "${means[2]}")
faster=$(ratio "${means[3]}" "${means[0]}")
echo "ratios:"
echo "  one thread / cjpeg:          $one  (target <= 1.0: $(check "$one" 1.0 '<='))"
echo "  all threads / cjpeg:         $all  (target <= 0.5: $(check "$all" 0.5 '<='))"
echo "  ffmpeg / one thread:         $faster  (target >= 3.0: $(check "$faster" 3.0 '>='))"
echo "  outputs: $(stat -c %s "$work/one.xqi") bytes XQI, $(stat -c %s "$work/out.jpg") bytes JPEG, $(stat -c %s "$work/out.m1v") bytes MPEG-1"
if ! cmp -s "$work/one.xqi" "$work/all.xqi"; then
  echo "compare-peers.sh: one thread and all threads wrote different bytes" >&2
  exit 1
fi
