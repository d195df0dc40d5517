#!/usr/bin/env bash
# Times ruvelo-cli convert against cjpeg, djpeg, ffmpeg's MPEG-1 intra encoder and libvips on a BMP, a JPEG and a camera photo, and measures peak memory.
#
# Usage: bench/compare-peers.sh [PICTURE.bmp [PICTURE.jpg [CAMERA.jpg]]]
# Builds nothing: it runs build/bin/ruvelo-cli (or $RUVELO_CLI). Without
# pictures it makes a 4080 x 2800 24-bit BMP of photos (48 of opencv-doc's
# side by side when it is installed, else the sample picture), a
# quality-90 JPEG of it with cjpeg, and a 4000 x 3000 quality-92 JPEG of the
# same photos, the camera photo that --fit scales to 3733 x 2800. The camera
# rows, all in the same run: --fit on all threads and on one, the photo
# tagged with colord's Adobe RGB profile, --fit --max-bytes, djpeg, and
# libvips' `vips resize` to the same size (decode, Lanczos, write its own
# format). SIZES=1 also shows the peak memory of 1024 x 704, 4080 x 2800,
# 16000 x 2800 and 65520 x 2800 pictures of both kinds (some 800 MB of files).
# Needs the Debian packages hyperfine, libjpeg-turbo-progs (cjpeg, djpeg),
# ffmpeg, time (/usr/bin/time), libvips-tools, colord-data and, to make the
# pictures, imagemagick.
# ONE_CORE=5 ALL_CORES=2-14 pin the BMP and JPEG rows with taskset: those on
# one thread (ours with --threads 1, cjpeg, djpeg, ffmpeg) to ONE_CORE, ours
# on all threads to ALL_CORES, so that both sides of a ratio share the cores.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${RUVELO_CLI:-$root/build/bin/ruvelo-cli}
runs=${RUNS:-15}

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v cjpeg >/dev/null || missing+=(libjpeg-turbo-progs)
command -v ffmpeg >/dev/null || missing+=(ffmpeg)
[ -x /usr/bin/time ] || missing+=(time)
command -v vips >/dev/null || missing+=(libvips-tools)
adobe_rgb=/usr/share/color/icc/colord/AdobeRGB1998.icc
[ -f $adobe_rgb ] || missing+=(colord-data)
[ $# -ge 1 ] || [ -x /usr/bin/convert ] || missing+=(imagemagick)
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

# Camera-like detail: opencv-doc's photos side by side, when it is installed.
photo=$root/res/samples/ruvelo-sample.jpg
photos=(/usr/share/doc/opencv-doc/examples/data/*.jpg)
if [ -f "${photos[0]}" ] && command -v montage >/dev/null; then
  montage "${photos[@]:0:48}" -tile 8x6 -geometry 510x467+0+0 "$work/photos.png" 2>/dev/null
  photo=$work/photos.png
fi
# A photo stretched to WxH as a 24-bit BMP, and that BMP as a quality-90 JPEG.
make_pictures() {
  /usr/bin/convert "$photo" -resize "$1x$2!" -type TrueColor "BMP3:$3"
  cjpeg -quality 90 -outfile "$4" "$3"
}

bmp=${1:-$work/picture.bmp}
jpeg=${2:-$work/picture.jpg}
camera=${3:-$work/camera.jpg}
if [ $# -lt 1 ]; then
  make_pictures 4080 2800 "$bmp" "$jpeg"
elif [ $# -lt 2 ]; then
  cjpeg -quality 90 -outfile "$jpeg" "$bmp"
fi
if [ $# -lt 3 ]; then
  /usr/bin/convert "$photo" -resize '4000x3000!' -type TrueColor "BMP3:$work/camera.bmp"
  cjpeg -quality 92 -outfile "$camera" "$work/camera.bmp"
  rm -f "$work/camera.bmp"
fi
# The same photo with an Adobe RGB profile embedded (assigned, the pixels as they are).
tagged=$work/camera-adobe-rgb.jpg
/usr/bin/convert "$camera" -profile "$adobe_rgb" -quality 92 "$tagged"
# --fit's size, for vips, as ruvelo-cli reports it: "scaled down from 4000 x 3000 to 3733 x 2800".
read -r camera_width camera_height < <(identify -format '%w %h\n' "$camera")
read -r fit_width fit_height < <("$cli" convert --fit -o "$work/fit-size.xqi" "$camera" |
  sed -n 's/.* to \([0-9]*\) x \([0-9]*\).*/\1 \2/p')
hscale=$(awk -v a="$fit_width" -v b="$camera_width" 'BEGIN { printf "%.8f", a / b }')
vscale=$(awk -v a="$fit_height" -v b="$camera_height" 'BEGIN { printf "%.8f", a / b }')
# A byte budget a third of the plain --fit file's size: a search of several rounds.
budget=$(( $(stat -c %s "$work/fit-size.xqi") / 3 ))

one=${ONE_CORE:+taskset -c $ONE_CORE }
all=${ALL_CORES:+taskset -c $ALL_CORES }
names=(bmp-ours-1-thread bmp-ours-all cjpeg bmp-ffmpeg-mpeg1 jpeg-ours-1-thread jpeg-ours-all djpeg jpeg-ffmpeg-mpeg1
  camera-fit-all camera-fit-1-thread camera-adobe-rgb-fit camera-fit-max-bytes camera-djpeg camera-vips-resize)
commands=(
  "$one$cli convert --quiet --threads 1 -o $work/bmp-one.xqi $bmp"
  "$all$cli convert --quiet -o $work/bmp-all.xqi $bmp"
  "${one}cjpeg -quality 75 -outfile $work/out.jpg $bmp"
  "${one}ffmpeg -loglevel error -y -i $bmp -c:v mpeg1video -q:v 3 -threads 1 $work/bmp.m1v"
  "$one$cli convert --quiet --threads 1 -o $work/jpeg-one.xqi $jpeg"
  "$all$cli convert --quiet -o $work/jpeg-all.xqi $jpeg"
  "${one}djpeg -outfile /dev/null $jpeg"
  "${one}ffmpeg -loglevel error -y -i $jpeg -c:v mpeg1video -q:v 3 -threads 1 $work/jpeg.m1v"
  "$cli convert --quiet --fit -o $work/camera-all.xqi $camera"
  "$cli convert --quiet --fit --threads 1 -o $work/camera-one.xqi $camera"
  "$cli convert --quiet --fit -o $work/camera-tagged.xqi $tagged"
  "$cli convert --quiet --fit --max-bytes $budget -o $work/camera-budget.xqi $camera"
  "djpeg -outfile /dev/null $camera"
  "vips resize $camera $work/camera-vips.v $hscale --vscale $vscale"
)

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "pictures: $bmp ($(stat -c %s "$bmp") bytes), $jpeg ($(stat -c %s "$jpeg") bytes), from $photo"
echo "camera: $camera ($camera_width x $camera_height, $(stat -c %s "$camera") bytes), fitted to $fit_width x $fit_height; budget $budget bytes"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 minutes) on $(nproc) cores"
echo "pinned: one thread ${ONE_CORE:-not pinned}, all threads ${ALL_CORES:-not pinned} (BMP and JPEG rows)"
echo

hyperfine_arguments=(-N --warmup 3 --runs "$runs" --export-csv "$work/times.csv" --style basic)
for i in "${!names[@]}"; do hyperfine_arguments+=(-n "${names[$i]}" "${commands[$i]}"); done
hyperfine "${hyperfine_arguments[@]}" >/dev/null
echo "load after the timings: $(cut -d' ' -f1-3 /proc/loadavg)"

# Mean wall time in milliseconds of each command, in the order above.
mapfile -t means < <(awk -F, 'NR > 1 { printf "%.1f\n", $2 * 1000 }' "$work/times.csv")

peak_kib() {
  # shellcheck disable=SC2086  # the command is split into its words on purpose
  /usr/bin/time -f %M $1 2>&1 >/dev/null | tail -n 1
}
echo "peak memory (maximum resident set) and mean time over $runs runs:"
peaks=()
for i in "${!names[@]}"; do
  peaks+=("$(peak_kib "${commands[$i]}")")
  printf '  %-19s %8.1f ms %8d KiB\n' "${names[$i]}" "${means[$i]}" "${peaks[$i]}"
done
echo

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
check() { awk -v value="$1" -v limit="$2" -v sense="$3" 'BEGIN { ok = sense == "<=" ? value <= limit : value >= limit; print ok ? "holds" : "MISSED" }'; }
row() { printf '  %-34s %6s  (target %s %s: %s)\n' "$1" "$2" "$3" "$4" "$(check "$2" "$4" "$3")"; }
echo "ratios:"
row "BMP one thread / cjpeg:" "$(ratio "${means[0]}" "${means[2]}")" '<=' 0.8
row "BMP all threads / cjpeg:" "$(ratio "${means[1]}" "${means[2]}")" '<=' 0.5
row "BMP ffmpeg / one thread:" "$(ratio "${means[3]}" "${means[0]}")" '>=' 3.0
row "JPEG all threads / djpeg:" "$(ratio "${means[5]}" "${means[6]}")" '<=' 1.3
row "JPEG one thread / ffmpeg:" "$(ratio "${means[4]}" "${means[7]}")" '<=' 0.45
row "BMP peak memory (MiB, all threads):" "$(ratio "${peaks[1]}" 1024)" '<=' 24
row "JPEG peak memory (MiB, all threads):" "$(ratio "${peaks[5]}" 1024)" '<=' 24
row "camera --fit all threads / djpeg:" "$(ratio "${means[8]}" "${means[12]}")" '<=' 1.5
row "camera --fit one thread / djpeg:" "$(ratio "${means[9]}" "${means[12]}")" '<=' 3.0
row "camera Adobe RGB / untagged:" "$(ratio "${means[10]}" "${means[8]}")" '<=' 1.1
row "camera --max-bytes / --fit:" "$(ratio "${means[11]}" "${means[8]}")" '<=' 1.5
row "camera --fit / vips resize:" "$(ratio "${means[8]}" "${means[13]}")" '<=' 0.5
for i in 8 9 10 11; do
  row "${names[$i]} peak memory (MiB):" "$(ratio "${peaks[$i]}" 1024)" '<=' 24
done
echo "  outputs: $(stat -c %s "$work/bmp-one.xqi") bytes XQI, $(stat -c %s "$work/out.jpg") bytes JPEG, $(stat -c %s "$work/bmp.m1v") bytes MPEG-1"
for kind in bmp jpeg camera; do
  if ! cmp -s "$work/$kind-one.xqi" "$work/$kind-all.xqi"; then
    echo "compare-peers.sh: one thread and all threads wrote different bytes for the $kind picture" >&2
    exit 1
  fi
done

if [ "${SIZES:-0}" = 1 ]; then
  echo
  echo "peak memory by picture size (all threads; a JPEG is at most 65500 pixels wide, so 65488 stands for 65520):"
  for size in 1024x704 4080x2800 16000x2800 65520x2800; do
    width=${size%x*}
    height=${size#*x}
    jpeg_width=$((width > 65500 ? 65488 : width))
    # ImageMagick refuses sides this long; ffmpeg scales the photo BMP instead.
    ffmpeg -loglevel error -y -i "$bmp" -vf "scale=$width:$height" -pix_fmt bgr24 "$work/size.bmp"
    ffmpeg -loglevel error -y -i "$bmp" -vf "scale=$jpeg_width:$height" -pix_fmt bgr24 "$work/size-jpeg.bmp"
    cjpeg -quality 90 -outfile "$work/size.jpg" "$work/size-jpeg.bmp"
    printf '  %-11s BMP %8d KiB   JPEG %8d KiB\n' "$size" \
      "$(peak_kib "$cli convert --quiet -o $work/size.xqi $work/size.bmp")" \
      "$(peak_kib "$cli convert --quiet -o $work/size.xqi $work/size.jpg")"
    rm -f "$work/size.bmp" "$work/size-jpeg.bmp" "$work/size.jpg"
  done
fi
