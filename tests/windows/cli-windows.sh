#!/usr/bin/env bash
# cli-windows.sh WINE64 RUVELO-CLI-EXE HOLD-FILE-EXE TEST-DATA
# ruvelo-cli.exe under Wine on what is particular to Windows: its paths
# (drive letters, both separators, Unicode names), binary pipes, read-only
# files, the replace that leaves an earlier output whole, names Windows keeps
# for devices, files another program holds open, and a killed run's temporaries.
set -uo pipefail
wine64=$1 cli=$2 hold=$3 data=$4
photo=/usr/share/doc/opencv-doc/examples/data/baboon.jpg
[ -e "$photo" ] || { echo "cli-windows: $photo is missing (scripts/install-deps.sh installs opencv-doc)" >&2; exit 1; }

work=$(mktemp -d)
holder=
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# check NAME STATUS STDERR-LINE -- ARGS...: runs ruvelo-cli.exe ARGS, wants that exit status and, if
# STDERR-LINE is not empty, that exact first line of standard error.
check() {
  local name=$1 status=$2 message=$3
  shift 4
  "$wine64" "$cli" "$@" >stdout 2>stderr.crlf
  local got=$?
  # Standard error is text, as for every Windows program: its lines end in CR LF.
  sed 's/\r$//' stderr.crlf >stderr
  [ "$got" = "$status" ] || fail "$name: exit status $got, not $status ($(head -1 stderr))"
  if [ -n "$message" ] && [ "$(head -1 stderr)" != "$message" ]; then
    fail "$name: said '$(head -1 stderr)', not '$message'"
  fi
}
no_temporaries() { ! ls -a "$@" | grep -q '\.tmp$' || fail "a temporary file was left in $*: $(ls -a "$@")"; }

mkdir pictures
cp "$photo" pictures/photo.old.jpg
cp "$photo" pictures/noext
cp "$photo" "pictures/Über Ærø 東京.jpg"
"$wine64" "$cli" convert -o reference.xqi pictures/photo.old.jpg >/dev/null 2>&1 || fail "reference conversion"

# Names: the last extension replaced, beside the picture, whichever separator and however the folder is named.
check "name beside" 0 "" -- convert 'pictures\photo.old.jpg'
cmp -s pictures/photo.old.xqi reference.xqi || fail "photo.old.jpg did not become photo.old.xqi"
check "no extension" 0 "" -- convert pictures/noext
cmp -s pictures/noext.xqi reference.xqi || fail "noext did not become noext.xqi"
windows_path="Z:$(pwd | tr / '\\')\\pictures\\photo.old.jpg"
rm pictures/photo.old.xqi
check "drive letter" 0 "" -- convert "$windows_path"
cmp -s pictures/photo.old.xqi reference.xqi || fail "a drive-letter path did not write beside the picture"

# Unicode names: read and written through the wide API, and said in UTF-8.
check "unicode" 0 "" -- convert "pictures/Über Ærø 東京.jpg"
cmp -s "pictures/Über Ærø 東京.xqi" reference.xqi || fail "the Unicode name did not convert to its .xqi"
grep -qF "wrote pictures/Über Ærø 東京.xqi (512 x 512" stdout || fail "unicode: said '$(cat stdout)'"
check "unicode decode" 0 "" -- decode "pictures/Über Ærø 東京.xqi"
[ -s "pictures/Über Ærø 東京.png" ] || fail "decode did not write Über Ærø 東京.png"
check "unicode info" 0 "" -- info --json "pictures/Über Ærø 東京.xqi"
grep -qF '"file": "pictures/Über Ærø 東京.xqi"' stdout || fail "info --json said '$(head -3 stdout)'"

# Wildcards: Windows leaves them to the program, which expands them as a POSIX shell would.
mkdir wild
cp "$photo" pictures/long.jpeg
check "wildcard" 0 "" -- convert -d wild 'pictures\*.jpg'
[ "$(cd wild && ls | tr '\n' ' ')" = "photo.old.xqi Über Ærø 東京.xqi " ] || fail "*.jpg found: $(ls wild)"
check "wildcard matching nothing" 1 "" -- convert -d wild 'pictures\*.gif'

# -d and -n.
mkdir out
check "output folder" 0 "" -- convert -d 'out\' pictures/photo.old.jpg
cmp -s out/photo.old.xqi reference.xqi || fail "-d did not write into the folder"
echo earlier >out/photo.old.xqi
check "no overwrite" 0 "" -- convert -n -d out pictures/photo.old.jpg
[ "$(cat out/photo.old.xqi)" = earlier ] || fail "-n replaced an existing output"
grep -qF 'skipped pictures/photo.old.jpg: out\photo.old.xqi exists' stdout || fail "-n said '$(cat stdout)'"

# Pipes in binary mode: a 0A byte must not become 0D 0A, on the way in or out.
"$wine64" "$cli" convert - -o - <pictures/photo.old.jpg >piped.xqi 2>/dev/null || fail "convert in a pipe"
cmp -s piped.xqi reference.xqi || fail "a pipe gave other bytes than a file"
cat reference.xqi | "$wine64" "$cli" decode - -o - --format bmp 2>/dev/null | cat >piped.bmp
"$wine64" "$cli" decode reference.xqi -o file.bmp >/dev/null 2>&1
cmp -s piped.bmp file.bmp || fail "decode in a pipe gave other bytes than into a file"

# The replace: a new output replaces the old whole; a failed conversion leaves the old one and no temporary.
echo earlier >replaced.xqi
check "replace" 0 "" -- convert -o replaced.xqi pictures/photo.old.jpg
cmp -s replaced.xqi reference.xqi || fail "an existing output was not replaced"
echo earlier >kept.xqi
check "failed keeps" 1 "ruvelo-cli: $data/hostile/jpeg-cut-in-pixel-data.jpg: File is cut short: it ends before the picture data does" -- \
  convert -o kept.xqi "$data/hostile/jpeg-cut-in-pixel-data.jpg"
[ "$(cat kept.xqi)" = earlier ] || fail "a failed conversion touched the earlier output"
no_temporaries .

# Read-only: a read-only picture converts; a read-only output is kept and the refusal says why.
cp "$photo" readonly.jpg && chmod a-w readonly.jpg
check "read-only picture" 0 "" -- convert readonly.jpg
echo earlier >readonly.xqi && chmod a-w readonly.xqi
check "read-only output" 1 "ruvelo-cli: readonly.xqi: Failed to create file (Permission denied)" -- \
  convert -o readonly.xqi pictures/photo.old.jpg
[ "$(cat readonly.xqi)" = earlier ] || fail "a read-only output was replaced"
no_temporaries .

# Names Windows keeps for devices: refused, never written to the device.
for reserved in NUL con.xqi 'out\aux.xqi' 'COM1.xqi' 'lpt9 .xqi'; do
  check "reserved $reserved" 1 "ruvelo-cli: $reserved: Failed to create file (Windows reserves this name for a device)" -- \
    convert -o "$reserved" pictures/photo.old.jpg
done

# A picture named like a device is that device on Windows: said so, and its output is no other picture's.
cp "$photo" aux.jpg
check "picture named aux" 1 "ruvelo-cli: aux.jpg: Windows reserves this name for a device" -- convert aux.jpg
check "pictures named aux" 1 "ruvelo-cli: aux.jpg: Windows reserves this name for a device" -- convert -d . aux.jpg pictures/noext

# A file another program holds open without sharing it: said as such, and an output held so is kept.
"$wine64" "$hold" pictures/noext 30 >held &
holder=$!
for _ in $(seq 100); do grep -q held held 2>/dev/null && break; sleep 0.1; done
check "held picture" 1 "ruvelo-cli: pictures/noext: Sharing violation: the file is open in another program" -- \
  convert -o held.xqi pictures/noext
kill "$holder"; wait "$holder" 2>/dev/null; holder=
cp reference.xqi heldout.xqi
"$wine64" "$hold" heldout.xqi 30 >held &
holder=$!
for _ in $(seq 100); do grep -q held held 2>/dev/null && break; sleep 0.1; done
check "held output" 1 \
  "ruvelo-cli: heldout.xqi: Failed to write file (Sharing violation: the file is open in another program)" -- \
  convert -q 30 -o heldout.xqi pictures/photo.old.jpg
kill "$holder"; wait "$holder" 2>/dev/null; holder=
cmp -s heldout.xqi reference.xqi || fail "an output held open was changed"
no_temporaries .

# A killed run's temporaries: the next write of the same output removes those older than the run that nobody
# holds open; one a live run holds (sharing nothing, as the program opens its own), a newer one and another
# output's are kept.
mkdir stale
touch -d '1 hour ago' stale/.photo.xqi.abcd1234.tmp stale/.photo.xqi.held0001.tmp stale/.other.xqi.abcd1234.tmp
touch -d '1 hour' stale/.photo.xqi.new00001.tmp
"$wine64" "$hold" stale/.photo.xqi.held0001.tmp 30 >held &
holder=$!
for _ in $(seq 100); do grep -q held held 2>/dev/null && break; sleep 0.1; done
check "stale temporaries" 0 "" -- convert -o stale/photo.xqi pictures/photo.old.jpg
kill "$holder"; wait "$holder" 2>/dev/null; holder=
cmp -s stale/photo.xqi reference.xqi || fail "the output beside stale temporaries is not the picture"
[ ! -e stale/.photo.xqi.abcd1234.tmp ] || fail "a killed run's temporary was left"
for kept in .photo.xqi.held0001.tmp .photo.xqi.new00001.tmp .other.xqi.abcd1234.tmp; do
  [ -e "stale/$kept" ] || fail "$kept was removed"
done

# An output that is the picture itself in another case would replace the picture: refused.
cp pictures/photo.old.jpg same.jpg
check "same file, other case" 1 "ruvelo-cli: same.jpg: The output SAME.JPG would replace the picture itself" -- \
  convert -o SAME.JPG same.jpg
cmp -s same.jpg pictures/photo.old.jpg || fail "the picture was replaced by its own output"

# Errors name the file and the reason in the POSIX build's words.
check "missing" 1 "ruvelo-cli: missing.jpg: No such file or directory" -- convert missing.jpg
check "folder" 1 "ruvelo-cli: pictures: Is a directory" -- convert -o x.xqi pictures
check "output is a folder" 1 "ruvelo-cli: out: Failed to create file (Is a directory)" -- \
  convert -o out pictures/photo.old.jpg

if [ $failures -ne 0 ]; then
  echo "cli-windows: $failures checks failed" >&2
  exit 1
fi
