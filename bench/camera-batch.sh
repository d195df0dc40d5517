#!/usr/bin/env bash
# Camera batch: a folder of 12-megapixel photos converted with --fit on 2 and on more cores, and how well the batch scales.
#
# Usage: bench/camera-batch.sh [SCRATCH]
#
# Builds nothing: it runs build/bin/ruvelo-cli (or $RUVELO_CLI). Makes COUNT (default 200) 4000 x 3000
# quality-92 JPEGs, each a different crop of opencv-doc's photos side by side, in SCRATCH (default: a new
# folder under $TMPDIR, removed at the end; about 2 MB a photo), then times
# `taskset -c CORES ruvelo-cli convert --fit` on the first 2 of CORES and on all N of them (CORES: a
# taskset list, default every core, e.g. CORES=2-14), with the default jobs and threads, which follow
# the cores the run may use: what a user gets. It prints the efficiency T2 x 2 / (TN x N), which 1
# would be perfect scaling. Both runs must write the same bytes. Needs the Debian packages imagemagick, libjpeg-turbo-progs (cjpeg), opencv-doc,
# util-linux (taskset) and time (/usr/bin/time). A shared machine's other work shows in the figures:
# the load is printed beside them.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${RUVELO_CLI:-$root/build/bin/ruvelo-cli}
count=${COUNT:-200}
# The machine's cores, not those this run may use (nproc counts only those, under taskset).
machine_cores=$(getconf _NPROCESSORS_ONLN)
cores=${CORES:-0-$((machine_cores - 1))}
photos=(/usr/share/doc/opencv-doc/examples/data/*.jpg)
if [ ! -x "$cli" ]; then
  echo "camera-batch.sh: $cli is missing; build first (cmake --build --preset default)" >&2
  exit 2
fi
if [ ! -f "${photos[0]}" ] || ! command -v montage >/dev/null || ! command -v cjpeg >/dev/null ||
   ! command -v taskset >/dev/null || [ ! -x /usr/bin/time ]; then
  echo "camera-batch.sh: install the Debian packages opencv-doc imagemagick libjpeg-turbo-progs util-linux time" >&2
  exit 2
fi

if [ $# -ge 1 ]; then
  work=$1
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# A wall of photos twice the camera's size, and a different 4000 x 3000 window of it for each photo.
montage "${photos[@]:0:48}" -tile 8x6 -geometry 1000x1000+0+0 "$work/wall.png" 2>/dev/null
mkdir -p "$work/in"
for ((i = 0; i < count; ++i)); do
  x=$(( (i * 397) % 4000 ))
  y=$(( (i * 211) % 3000 ))
  name=$(printf '%s/in/photo-%03d.jpg' "$work" "$i")
  [ -f "$name" ] && continue
  /usr/bin/convert "$work/wall.png" -crop "4000x3000+$x+$y" +repage -type TrueColor "BMP3:$work/crop.bmp"
  cjpeg -quality 92 -outfile "$name" "$work/crop.bmp"
done
rm -f "$work/crop.bmp" "$work/wall.png"

# The cores of the list, one a line: 2-4,7 gives 2 3 4 7.
mapfile -t core_list < <(tr ',' '\n' <<< "$cores" | awk -F- '{ last = NF > 1 ? $2 : $1; for (c = $1; c <= last; ++c) print c }')
many=${#core_list[@]}
if [ "$many" -lt 3 ]; then
  echo "camera-batch.sh: CORES=$cores names $many cores; it needs at least 3" >&2
  exit 2
fi
all_cores=$(IFS=,; echo "${core_list[*]}")

# Wall seconds of the batch on the cores listed, with the default jobs and threads.
run() {
  local n=$1 list=$2 out=$work/out-$1
  rm -rf "$out"
  mkdir -p "$out"
  /usr/bin/time -f '%e %M' -o "$work/time-$n" \
    taskset -c "$list" "$cli" convert --quiet --fit -d "$out" "$work"/in/*.jpg
  read -r seconds kib < "$work/time-$n"
  echo "  $n cores ($list): $seconds s, peak $kib KiB, load $(cut -d' ' -f1 /proc/loadavg)" >&2
  echo "$seconds"
}

echo "camera batch: $count photos of 4000 x 3000 with --fit, on $many of the machine's $machine_cores cores"
two=$(run 2 "${core_list[0]},${core_list[1]}")
all=$(run "$many" "$all_cores")
if ! diff -rq "$work/out-2" "$work/out-$many" >/dev/null; then
  echo "camera-batch.sh: 2 and $many cores wrote different bytes" >&2
  exit 1
fi
efficiency=$(awk -v a="$two" -v b="$all" -v n="$many" 'BEGIN { printf "%.2f", a * 2 / (b * n) }')
echo "  efficiency 2 -> $many cores: $efficiency (target >= 0.8: $(awk -v e="$efficiency" 'BEGIN { print (e >= 0.8 ? "holds" : "MISSED") }'))"
