#!/usr/bin/env bash
# Load run: converts a batch of 2,000 small and 20 large pictures at once, checks every output, converts it
# again to compare the bytes, then interrupts a third run.
#
# Usage: bench/load-batch.sh [SCRATCH]
#
# Builds nothing: it runs build/bin/ruvelo-cli and build/bin/make_load_pictures (or $RUVELO_CLI and
# $MAKE_LOAD_PICTURES); build first with cmake --build --preset default. Needs /usr/bin/time (Debian
# package time). Works in SCRATCH (default: a new folder under $TMPDIR, removed at the end; about 1 GB).
# SMALL=2000 LARGE=20 JOBS=$(nproc) change the batch.
#
# 1. make_load_pictures writes SMALL pictures of 64 x 48 to 640 x 480 (GIF, BMP, JPEG and PNG in turn)
#    and LARGE of 4080 x 2800 (JPEG and BMP), the large ones spread through the batch.
# 2. ruvelo-cli convert --jobs JOBS -d out ... under /usr/bin/time -v: wall time and peak memory.
#    Every picture must have its output, and ruvelo-cli info must find every output valid.
# 3. The same into out2; every output must be byte for byte the same as the first run's.
# 4. The same into out3, with SIGINT sent once a quarter of the pictures are reported written. The run
#    must end with status 130 and "interrupted: N of M pictures converted", leave exactly N outputs, all
#    valid, and no temporary file.
# Prints the figures and exits 1 if any check failed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${RUVELO_CLI:-$root/build/bin/ruvelo-cli}
generator=${MAKE_LOAD_PICTURES:-$root/build/bin/make_load_pictures}
small=${SMALL:-2000}
large=${LARGE:-20}
jobs=${JOBS:-$(nproc)}

for program in "$cli" "$generator"; do
  if [ ! -x "$program" ]; then
    echo "load-batch.sh: $program is missing; build first (cmake --build --preset default)" >&2
    exit 2
  fi
done
if [ ! -x /usr/bin/time ]; then
  echo "load-batch.sh: install the Debian package time" >&2
  exit 2
fi

if [ $# -ge 1 ]; then
  work=$1
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
rm -rf "$work/pictures" "$work/out" "$work/out2" "$work/out3"
mkdir -p "$work/pictures" "$work/out" "$work/out2" "$work/out3"

failures=0
fail() {
  echo "load-batch.sh: $*" >&2
  failures=$((failures + 1))
}

started=$(date +%s.%N)
"$generator" "$work/pictures" "$small" "$large"
made=$(date +%s.%N)
pictures=("$work"/pictures/*)
total=${#pictures[@]}
if [ "$total" -ne $((small + large)) ]; then
  echo "load-batch.sh: the generator wrote $total pictures, not $((small + large))" >&2
  exit 1
fi

# The field of /usr/bin/time -v's report named $2, from file $1.
time_field() { sed -n "s/^[[:space:]]*$2: //p" "$1"; }

# Runs the whole batch into folder $1 under /usr/bin/time -v; sets wall, peak_mib and run_status.
timed_convert() {
  run_status=0
  /usr/bin/time -v -o "$work/$1.time" "$cli" convert --jobs "$jobs" -d "$work/$1" "${pictures[@]}" \
    >"$work/$1.log" 2>"$work/$1.err" || run_status=$?
  wall=$(time_field "$work/$1.time" 'Elapsed (wall clock) time (h:mm:ss or m:ss)' |
    awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; printf "%.2f s", s }')
  peak_mib=$(($(time_field "$work/$1.time" 'Maximum resident set size (kbytes)') / 1024))
}

# Every output in folder $1 is a valid XQI file: info reads each whole stream, on every core.
all_valid() {
  find "$work/$1" -name '*.xqi' -print0 |
    xargs -0 -r -P "$(nproc)" -n 64 "$cli" info >/dev/null 2>"$work/$1.info.err"
}

# Run 1: figures and completeness.
timed_convert out
wall1=$wall peak1=$peak_mib
[ "$run_status" -eq 0 ] || fail "run 1 ended with status $run_status: $(head -n 3 "$work/out.err")"
missing=0
for picture in "${pictures[@]}"; do
  name=${picture##*/}
  [ -f "$work/out/${name%.*}.xqi" ] || missing=$((missing + 1))
done
written1=$(find "$work/out" -name '*.xqi' | wc -l)
[ "$missing" -eq 0 ] || fail "run 1: $missing pictures have no output"
if all_valid out; then valid1=yes; else valid1=no; fail "run 1: info found invalid outputs: $(head -n 3 "$work/out.info.err")"; fi

# Run 2: the same bytes.
timed_convert out2
wall2=$wall peak2=$peak_mib
[ "$run_status" -eq 0 ] || fail "run 2 ended with status $run_status"
# One checksum list per run, names in the same order: a differing line is a differing output.
(cd "$work/out" && sha256sum -- *.xqi) >"$work/out.sums"
(cd "$work/out2" && sha256sum -- *.xqi) >"$work/out2.sums"
different=$(diff "$work/out.sums" "$work/out2.sums" | grep -c '^<' || true)
written2=$(find "$work/out2" -name '*.xqi' | wc -l)
[ "$different" -eq 0 ] || fail "run 2: $different outputs differ from run 1"
[ "$written2" -eq "$written1" ] || fail "run 2 wrote $written2 outputs, run 1 $written1"

# Run 3: interrupted once a quarter of the batch is reported. Job control gives the background
# program SIGINT as from a terminal; without it the shell starts it with SIGINT ignored.
interrupt_after=$((total / 4))
mkfifo "$work/progress"
set -m
"$cli" convert --jobs "$jobs" -d "$work/out3" "${pictures[@]}" >"$work/progress" 2>"$work/out3.err" &
pid=$!
set +m
lines=0
while IFS= read -r _; do
  lines=$((lines + 1))
  [ "$lines" -ne "$interrupt_after" ] || kill -INT "$pid"
done <"$work/progress"
status3=0
wait "$pid" || status3=$?
rm -f "$work/progress"
summary=$(grep -o 'interrupted: [0-9]* of [0-9]* pictures converted' "$work/out3.err" || true)
converted=$(echo "$summary" | awk '{ print $2 }')
written3=$(find "$work/out3" -name '*.xqi' | wc -l)
temporaries=$(find "$work/out3" -name '*.tmp' | wc -l)
[ "$status3" -eq 130 ] || fail "run 3 ended with status $status3, not 130"
[ -n "$summary" ] || fail "run 3 did not say how many were converted: $(head -n 3 "$work/out3.err")"
[ "${converted:--1}" = "$written3" ] || fail "run 3 said ${converted:-nothing} converted but left $written3 outputs"
[ "${converted:-$total}" -lt "$total" ] || fail "run 3 converted every picture before the signal took effect"
[ "$temporaries" -eq 0 ] || fail "run 3 left $temporaries temporary files"
if all_valid out3; then valid3=yes; else valid3=no; fail "run 3 left invalid outputs: $(head -n 3 "$work/out3.info.err")"; fi

large_mib=$(du -cm "$work"/pictures/*-large.* | tail -n 1 | cut -f1)
all_mib=$(du -sm "$work/pictures" | cut -f1)
out_mib=$(du -sm "$work/out" | cut -f1)
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "pictures: $small small (64x48 to 640x480; GIF, BMP, JPEG, PNG) and $large large (4080x2800; JPEG, BMP):" \
  "$all_mib MiB, of which large $large_mib MiB; made in $(awk -v a="$started" -v b="$made" 'BEGIN { printf "%.1f", b - a }') s"
echo "run 1: --jobs $jobs, wall $wall1, peak RSS $peak1 MiB; $written1 of $total outputs ($out_mib MiB), $missing missing, all valid: $valid1"
echo "run 2: wall $wall2, peak RSS $peak2 MiB; $written2 outputs, $different differ from run 1:" \
  "$([ "$different" -eq 0 ] && echo byte-identical || echo NOT identical)"
echo "run 3: SIGINT after $interrupt_after 'wrote' lines; status $status3; '${summary:-no summary}';" \
  "$written3 outputs, all valid: $valid3; $temporaries temporary files"
if [ "$failures" -gt 0 ]; then
  echo "load-batch.sh: $failures checks failed" >&2
  exit 1
fi
echo "all checks passed"
