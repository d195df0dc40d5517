#!/usr/bin/env bash
# Checks that CTest names can be followed from run to run (ctest -R, --rerun-failed, timing history):
# builds each preset, lists its tests, links every test program again so that GoogleTest discovers them
# anew, and lists them once more. Fails when the two lists differ, or when a name carries a parameter's
# value (" # GetParam() = ...", "N-byte object <...>") or only its index ("/3": an instantiation without
# testing::NamedBy). Run by hand, from anywhere: scripts/check-test-names.sh [PRESET...] (default: default sanitize)
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(default sanitize)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The CTest names of a preset, one a line.
list_names() {
  ctest --preset "$1" -N | sed -n 's/^ *Test *#[0-9]*: //p'
}

failed=0
for preset in "${presets[@]}"; do
  binary_dir=$(cmake --preset "$preset" | sed -n 's/^-- Build files have been written to: //p')
  if [ -z "$binary_dir" ]; then
    echo "check-test-names.sh: cmake --preset $preset did not say where it builds" >&2
    exit 2
  fi
  cmake --build --preset "$preset" >/dev/null
  list_names "$preset" >"$work/$preset.first"

  # Discovery runs when a test program is linked.
  find "$binary_dir/tests" -maxdepth 1 -type f -name '*_tests' -delete
  cmake --build --preset "$preset" >/dev/null
  list_names "$preset" >"$work/$preset.second"

  count=$(wc -l <"$work/$preset.first")
  if ! diff -u "$work/$preset.first" "$work/$preset.second" >"$work/$preset.diff"; then
    echo "$preset: the names changed between two discoveries:"
    cat "$work/$preset.diff"
    failed=1
  fi
  if grep -E 'GetParam|object <| # |/[0-9]+$' "$work/$preset.first" >"$work/$preset.bad"; then
    echo "$preset: $(wc -l <"$work/$preset.bad") names carry a parameter's value or bare index, such as:"
    head -5 "$work/$preset.bad"
    failed=1
  fi
  [ "$failed" -eq 0 ] && echo "$preset: $count names, the same in two discoveries"
done
exit "$failed"
