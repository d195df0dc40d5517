#!/usr/bin/env bash
# Quality and speed of --fit against ImageMagick's scaling, on camera-sized JPEGs.
#
# Usage: bench/fit-quality.sh [PICTURE.jpg...]
# Builds nothing: it runs build/bin/ruvelo-cli (or $RUVELO_CLI). Without pictures it makes
# 4000 x 3000 and 3000 x 4000 (turned a quarter) quality-92 JPEGs of four of opencv-doc's photos.
#
# Quality: REF is the picture scaled by ImageMagick to the size --fit chooses. Ours is
# convert --fit, decoded; "pre" is REF converted, decoded. ImageMagick (6.9, Q16) scales in 16 bits
# and truncates to 8 on output, which leaves its pictures half a level darker on average than the
# source; REF and pre are taken both rounded to nearest (128 added first: ours_dB, pre_dB) and as
# ImageMagick writes them (ours_im, pre_im). Target: ours at most 0.5 dB below pre.
# The XQI file holds the picture stretched to multiples of 16 by nearest neighbour, so REF is
# stretched the same way before comparing (-sample with an x offset of 0 picks column
# floor(d * W / W16), as we do; a y offset of 0 would repeat the first row even at the same height,
# so rows are left as they are, which needs a height that is a multiple of 16 already, as
# 2800 is). The Y PSNR is taken over the whole stored picture: luma 0.299 R + 0.587 G + 0.114 B of
# the gamma-encoded levels (-grayscale Rec601Luma), at ImageMagick's 16-bit precision. -b 10, as
# the default brightness divides every level by 1.5 and REF would then be far off for both.
#
# Speed (TIMES=0 leaves it out): median of RUNS (default 7) runs with hyperfine of convert --fit,
# and of ImageMagick's decode and scale into PNG, BMP and miff:/dev/null, and its decode alone.
# Needs the Debian packages imagemagick and hyperfine; opencv-doc for the default pictures.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${RUVELO_CLI:-$root/build/bin/ruvelo-cli}
runs=${RUNS:-7}
# The real ImageMagick, as a wrapper in the path would be timed too.
magick=convert
[ -x /usr/bin/convert ] && magick=/usr/bin/convert

missing=()
command -v compare >/dev/null || missing+=(imagemagick)
[ "${TIMES:-1}" = 0 ] || command -v hyperfine >/dev/null || missing+=(hyperfine)
if [ ${#missing[@]} -gt 0 ]; then
  echo "fit-quality.sh: install the Debian packages: ${missing[*]}" >&2
  exit 2
fi
if [ ! -x "$cli" ]; then
  echo "fit-quality.sh: $cli is missing; build first (cmake --build --preset default)" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pictures=("$@")
if [ ${#pictures[@]} -eq 0 ]; then
  data=/usr/share/doc/opencv-doc/examples/data
  for photo in leuvenA aloeR starry_night building; do
    [ -f "$data/$photo.jpg" ] || { echo "fit-quality.sh: no $data/$photo.jpg (Debian package opencv-doc); name pictures instead" >&2; exit 2; }
    "$magick" "$data/$photo.jpg" -filter Lanczos -resize '4000x3000!' -quality 92 "$work/$photo-landscape.jpg"
    "$magick" "$data/$photo.jpg" -rotate 90 -filter Lanczos -resize '3000x4000!' -quality 92 "$work/$photo-portrait.jpg"
    pictures+=("$work/$photo-landscape.jpg" "$work/$photo-portrait.jpg")
  done
fi

luma_psnr() {
  "$magick" "$1" -grayscale Rec601Luma "$work/a.pgm"
  "$magick" "$2" -grayscale Rec601Luma "$work/b.pgm"
  compare -metric PSNR "$work/a.pgm" "$work/b.pgm" null: 2>&1 || true
}
median_ms() {
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/t.json" --style none "$1" >/dev/null 2>"$work/hyperfine.err" ||
    { cat "$work/hyperfine.err" >&2; exit 1; }
  python3 -c 'import json,sys; print("%.0f" % (json.load(open(sys.argv[1]))["results"][0]["median"] * 1000))' "$work/t.json"
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo
printf '%-28s %-11s %-11s %8s %8s %7s %-7s %8s %8s\n' picture fit stored ours_dB pre_dB diff target ours_im pre_im
quality_missed=0
timing_rows=()
for picture in "${pictures[@]}"; do
  name=$(basename "${picture%.*}")
  line=$("$cli" convert --fit -b 10 "$picture" -o "$work/ours.xqi")
  stored=$(sed -E 's/.*\(([0-9]+) x ([0-9]+),.*/\1x\2/' <<<"$line")
  fit=$(sed -nE 's/.* to ([0-9]+) x ([0-9]+)$/\1x\2/p' <<<"$line")
  if [ -z "$fit" ]; then
    echo "fit-quality.sh: $name was not scaled: $line" >&2
    continue
  fi
  if [ "${fit#*x}" != "${stored#*x}" ]; then
    echo "fit-quality.sh: $name: height $fit stretched to $stored is not compared" >&2
    continue
  fi
  "$cli" decode --quiet "$work/ours.xqi" -o "$work/ours.png"
  row=()
  for rounding in "-evaluate Add 128" ""; do
    # shellcheck disable=SC2086  # the rounding option is split into its words on purpose
    "$magick" "$picture" -resize "$fit!" $rounding -depth 8 "$work/ref.png"
    "$magick" "$work/ref.png" -define sample:offset=0x50 -sample "$stored!" "$work/ref-stored.png"
    "$cli" convert --quiet -b 10 "$work/ref.png" -o "$work/pre.xqi"
    "$cli" decode --quiet "$work/pre.xqi" -o "$work/pre.png"
    row+=("$(luma_psnr "$work/ours.png" "$work/ref-stored.png")" "$(luma_psnr "$work/pre.png" "$work/ref-stored.png")")
  done
  verdict=$(awk -v o="${row[0]}" -v p="${row[1]}" 'BEGIN { d = o - p; printf "%+.2f %s", d, (d >= -0.5 ? "holds" : "MISSED") }')
  [[ $verdict == *MISSED ]] && quality_missed=1
  read -r difference result <<<"$verdict"
  printf '%-28s %-11s %-11s %8.2f %8.2f %7s %-7s %8.2f %8.2f\n' "$name" "$fit" "$stored" "${row[0]}" "${row[1]}" \
    "$difference" "$result" "${row[2]}" "${row[3]}"
  if [ "${TIMES:-1}" != 0 ]; then
    timing_rows+=("$(printf '%-28s %9s %9s %9s %9s %9s' "$name" \
      "$(median_ms "$cli convert --quiet --fit $picture -o $work/t.xqi")" \
      "$(median_ms "$magick $picture -resize $fit! $work/t.png")" \
      "$(median_ms "$magick $picture -resize $fit! $work/t.bmp")" \
      "$(median_ms "$magick $picture -resize $fit! miff:/dev/null")" \
      "$(median_ms "$magick $picture miff:/dev/null")")")
  fi
done

if [ ${#timing_rows[@]} -gt 0 ]; then
  echo
  echo "median wall time in ms over $runs runs (ImageMagick on its default threads):"
  printf '%-28s %9s %9s %9s %9s %9s\n' picture ours_fit im_png im_bmp im_miff im_decode
  printf '%s\n' "${timing_rows[@]}"
fi
exit "$quality_missed"
