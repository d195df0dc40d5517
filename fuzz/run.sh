#!/usr/bin/env bash
# Fuzzes the XQI decoder with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer. Standalone: the CMake build (g++) never builds it.
#
#   fuzz/run.sh [SECONDS] [JOBS]      default 600 seconds, 1 job
#
# Needs clang and libclang-rt-14-dev on Debian 12. Builds into
# build-fuzz/ (or $FUZZ_BUILD_DIR), copies the seeds of fuzz/corpus/ into a
# working corpus there and runs for the given time; crashing inputs land in
# build-fuzz/artifacts/. Turn each into a test case in tests/decoder_test.cpp.
#
# The seeds are streams written by ruvelo-cli convert from the pictures in
# tests/data/ and res/samples/ at quantisers 2 to 62, one with a palette.
set -euo pipefail

seconds=${1:-600}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
out=${FUZZ_BUILD_DIR:-$root/build-fuzz}
mkdir -p "$out/corpus" "$out/artifacts"

sources=("$root"/decoder/*.cc "$root/fuzz/xqi_reader_fuzzer.cpp")
clang++ -std=c++20 -g -O2 -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "${sources[@]}" -o "$out/xqi_reader_fuzzer"

cp -n "$root"/fuzz/corpus/* "$out/corpus/"
parallel=()
[ "$jobs" -gt 1 ] && parallel=(-fork="$jobs")
# A stream of 8 KiB holds a picture of a few thousand macroblocks.
"$out/xqi_reader_fuzzer" "$out/corpus" "${parallel[@]}" \
  -dict="$root/fuzz/xqi.dict" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -max_total_time="$seconds" -artifact_prefix="$out/artifacts/" -print_final_stats=1
