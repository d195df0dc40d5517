#!/usr/bin/env bash
# ctrl-c-windows.sh WINE64 RUVELO-CLI-EXE PRESS-CTRL-C-EXE
# Ctrl+C pressed in the console during a batch: the pictures already written
# are kept whole, the one in progress leaves nothing, the count is said and
# the exit status is 130, as on Linux. Wine gives a program a console only
# when it starts on a terminal, so the run is on a pseudo-terminal (script).
set -uo pipefail
wine64=$1 cli=$2 press=$3
photo=/usr/share/doc/opencv-doc/examples/data/baboon.jpg
for needed in "$photo" /usr/bin/convert /usr/bin/script; do
  [ -e "$needed" ] || { echo "ctrl-c-windows: $needed is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Pictures that take long enough (a tenth of a second each on one thread) for the press to land mid-batch.
convert "$photo" -resize '4000x3000!' -quality 90 big.jpg || exit 1
pictures=()
for i in 1 2 3 4 5 6; do
  cp big.jpg "p$i.jpg"
  pictures+=("p$i.jpg")
done
"$wine64" "$cli" convert -o reference.xqi big.jpg >/dev/null 2>&1 || fail "reference conversion"

# The command line for press_ctrl_c, as Windows spells it (the paths here have no spaces).
command="Z:$(echo "$cli" | tr / '\\') convert -j 1 --threads 1 ${pictures[*]}"
script -qec "$wine64 $press p1.xqi '$command'" /dev/null >console.raw 2>&1 </dev/null
status=$?
# What the console showed, without its cursor movements and blanks (Wine's console draws some spaces as moves).
sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' console.raw | tr -d '\r ' >console
[ "$status" = 130 ] || fail "exit status $status, not 130: $(tail -2 console)"
said=$(grep -o 'ruvelo-cli:interrupted:[0-9]*of6picturesconverted' console)
[ -n "$said" ] || fail "no count was said: $(tail -2 console)"
converted=$(echo "$said" | sed 's/.*interrupted:\([0-9]*\)of.*/\1/')
written=$(ls p*.xqi 2>/dev/null | wc -l)
[ "$written" = "$converted" ] && [ "$written" -ge 1 ] && [ "$written" -lt 6 ] ||
  fail "said '$said' with $written outputs written"
for output in p*.xqi; do
  [ -e "$output" ] || continue
  cmp -s "$output" reference.xqi || fail "$output is not whole"
done
leftovers=$(ls -A | grep -vxE 'big\.jpg|p[1-6]\.jpg|p[1-6]\.xqi|reference\.xqi|console|console\.raw')
[ -z "$leftovers" ] || fail "left behind: $leftovers"

[ "$failures" = 0 ] || exit 1
echo "ctrl-c-windows: Ctrl+C ended the batch after $converted of 6 pictures, cleanly"
