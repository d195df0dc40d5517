#!/usr/bin/env bash
# Fuzzes one target, or all ten at once, with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   fuzz/run.sh TARGET|all [SECONDS] [JOBS]
#
#   TARGET   xqi_reader (the XQI decoder on any bytes), picture (any bytes as
#            a picture file through ruvelo-cli convert's loading, encoded and
#            read back), palette (the palette file reader), or bmp_reader,
#            gif_reader, jpeg_reader, png_reader (any bytes to that format's
#            reader, every row read), pixbuf_loader (the gdk-pixbuf loader
#            fed any bytes in pieces whose lengths the first two bytes
#            choose), qt_image_handler (the Qt image handler on any bytes),
#            colour_profile (any bytes as a picture's colour profile, through
#            the profile check and the conversion to sRGB); all runs the ten
#            side by side, so it takes 10 x JOBS cores.
#   SECONDS  how long each target runs, default 600
#   JOBS     fuzzing processes per target (libFuzzer's -fork), default 1
#
# Configures and builds the sanitize preset (clang; Debian packages clang and
# libclang-rt-14-dev). The seeds in fuzz/corpus/TARGET/ and the inputs in
# fuzz/regressions/TARGET/ are only read: what the run finds goes to
# build-sanitize/fuzz/work/TARGET/, inputs that crash, hang or run out of
# memory to build-sanitize/fuzz/artifacts/TARGET/ and the log to
# build-sanitize/fuzz/logs/TARGET.log. A run keeps going after such an
# input, runs each one again on its own at the end and exits with 1 if it
# found any. Fix the fault, then keep the input in fuzz/regressions/TARGET/
# (a new folder needs a fresh cmake --preset sanitize), where ctest replays
# it from then on.
set -euo pipefail

usage() {
  echo "usage: fuzz/run.sh xqi_reader|picture|palette|bmp_reader|gif_reader|jpeg_reader|png_reader|pixbuf_loader|qt_image_handler|colour_profile|all [SECONDS] [JOBS]" >&2
  exit 2
}

if [ $# -lt 1 ] || [ $# -gt 3 ]; then usage; fi
case "$1" in
  xqi_reader | picture | palette | bmp_reader | gif_reader | jpeg_reader | png_reader | pixbuf_loader | qt_image_handler | colour_profile)
    targets=("$1") ;;
  all) targets=(xqi_reader picture palette bmp_reader gif_reader jpeg_reader png_reader pixbuf_loader qt_image_handler colour_profile) ;;
  *) usage ;;
esac
seconds=${2:-600}
jobs=${3:-1}
[[ "$seconds" =~ ^[0-9]+$ && "$jobs" =~ ^[1-9][0-9]*$ ]] || usage

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=$root/build-sanitize/fuzz

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize --target "${targets[@]/%/_fuzzer}"

run_target() {
  local target=$1
  # Its dictionary, and the longest input worth trying: an XQI stream of
  # 8 KiB holds a few thousand macroblocks; 16 KiB leaves room for a
  # picture's headers and a few hundred pixels; only a palette file's first
  # 64 bytes are read.
  local options=()
  case "$target" in
    xqi_reader | qt_image_handler) options=(-dict="$root/fuzz/xqi.dict" -max_len=8192) ;;
    pixbuf_loader) options=(-dict="$root/fuzz/xqi.dict" -max_len=8194) ;;
    picture) options=(-dict="$root/fuzz/picture.dict" -max_len=16384) ;;
    palette) options=(-max_len=128) ;;
    colour_profile) options=(-dict="$root/fuzz/icc.dict" -max_len=16384) ;;
    *_reader) options=(-dict="$root/fuzz/picture.dict" -max_len=16384) ;;
  esac
  # New inputs are written into the first folder only.
  local inputs=("$out/work/$target" "$root/fuzz/corpus/$target")
  [ -d "$root/fuzz/regressions/$target" ] && inputs+=("$root/fuzz/regressions/$target")
  mkdir -p "$out/work/$target" "$out/artifacts/$target" "$out/logs"
  "$out/${target}_fuzzer" "${inputs[@]}" "${options[@]}" \
    -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -timeout=10 -rss_limit_mb=2048 -max_total_time="$seconds" \
    -artifact_prefix="$out/artifacts/$target/" -print_final_stats=1 \
    >"$out/logs/$target.log" 2>&1 || true
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Findings of earlier runs stay where they are; only this run's are reported.
started=$out/.run-started
mkdir -p "$out"
touch "$started"
echo "Fuzzing ${targets[*]} for $seconds s with $jobs job(s) each; logs in $out/logs/"
for target in "${targets[@]}"; do run_target "$target" & done
wait

found=0
for target in "${targets[@]}"; do
  # The last progress line: "#runs: cov: N ft: N corp: N/size exec/s: N oom/timeout/crash: a/b/c time: Ns ..."
  echo "$target: $(grep -E '^#[0-9]+: cov:' "$out/logs/$target.log" | tail -n 1)"
  # Fork mode keeps no log of a crashed process, so each finding is run
  # again on its own to show what it does.
  while IFS= read -r artifact; do
    found=1
    if "$out/${target}_fuzzer" -timeout=10 -rss_limit_mb=2048 "$artifact" >"$artifact.log" 2>&1; then
      echo "  found: $artifact (runs cleanly on its own)"
    else
      echo "  found: $artifact: $(grep -m 1 -E 'ERROR:|runtime error:' "$artifact.log" || true) (see $artifact.log)"
    fi
  done < <(find "$out/artifacts/$target" -type f ! -name '*.log' -newer "$started" | sort)
done
exit "$found"
