#!/usr/bin/env bash
# same-as-linux.sh WINE64 WINDOWS-CLI LINUX-CLI TEST-DATA
# Converts the same pictures with the Linux build and with the Windows build
# under Wine, each in a folder of its own, and requires the same output
# bytes, exit status and messages: photos of every kind (opencv-doc's), the
# shared fixtures and the damaged files, under several settings, and info
# and decode of a stream.
set -uo pipefail
wine64=$1 windows=$2 linux=$3 data=$4
photos=/usr/share/doc/opencv-doc/examples/data
for needed in "$linux" "$photos/baboon.jpg"; do
  if [ ! -e "$needed" ]; then
    echo "same-as-linux: $needed is missing (build the Linux preset first; scripts/install-deps.sh installs opencv-doc)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for side in linux windows; do
  mkdir -p "$work/$side"
  ln -s "$photos" "$work/$side/photos"
  ln -s "$data" "$work/$side/data"
done

failures=0
# run SIDE ARGS...: the command's exit status, standard output and error, and its output file, in $work/SIDE.
run() {
  local side=$1
  shift
  rm -f "$work/$side/out."*
  if [ "$side" = linux ]; then
    (cd "$work/$side" && "$linux" "$@" >stdout 2>stderr)
    echo $? >"$work/$side/status"
  else
    (cd "$work/$side" && "$wine64" "$windows" "$@" >stdout 2>stderr.crlf)
    echo $? >"$work/$side/status"
    # Standard error is text, as for every Windows program: its lines end in CR LF.
    sed 's/\r$//' "$work/$side/stderr.crlf" >"$work/$side/stderr"
  fi
}

same() {
  run linux "$@"
  run windows "$@"
  local what
  for what in status stdout stderr out.xqi out.png out.bmp; do
    if [ -e "$work/linux/$what" ] || [ -e "$work/windows/$what" ]; then
      if ! cmp -s "$work/linux/$what" "$work/windows/$what"; then
        echo "DIFFERENT $what: $*" >&2
        diff <(head -c 2000 "$work/linux/$what" | od -c | head -5) <(head -c 2000 "$work/windows/$what" | od -c | head -5) >&2
        failures=$((failures + 1))
        return
      fi
    fi
  done
}

# Photos of several sizes and kinds (grey, colour, PNG with alpha and profiles), under several settings.
settings=("" "-q 2 -b 10" "-q 31 -b 0" "--fit=320x240" "--max-bytes 30k" "--keep-colours")
for photo in baboon.jpg fruits.jpg starry_night.jpg butterfly.jpg graf1.png smarties.png chicky_512.png \
             messi5.jpg orange.jpg box.png; do
  for setting in "${settings[@]}"; do
    # shellcheck disable=SC2086
    same convert $setting -o out.xqi "photos/$photo"
  done
done

# The shared fixtures and every damaged file: the same bytes or the same refusal.
for picture in "$data"/*.* "$data"/hostile/*; do
  name=${picture#"$data"/}
  same convert -o out.xqi "data/$name"
done

# Reading a stream back: info (text and JSON) and decode to both formats.
"$linux" convert -q 4 -o "$work/stream.xqi" "$photos/fruits.jpg" >/dev/null
cp "$work/stream.xqi" "$work/linux/" && cp "$work/stream.xqi" "$work/windows/"
same info stream.xqi
same info --json stream.xqi
same decode stream.xqi -o out.png
same decode -s 200 stream.xqi -o out.bmp
for xqi in "$data"/xqi/* "$data"/hostile/*.xqi; do
  [ -e "$xqi" ] || continue
  same info "data/${xqi#"$data"/}"
done

if [ $failures -ne 0 ]; then
  echo "same-as-linux: $failures cases differ" >&2
  exit 1
fi
