#!/usr/bin/env bash
# wine-boot.sh WINE64 WINESERVER: makes the private Wine prefix ($WINEPREFIX)
# once; later runs find it made.
set -euo pipefail
wine64=$1 wineserver=$2
if [ -e "$WINEPREFIX/system.reg" ]; then exit 0; fi
mkdir -p "$WINEPREFIX"
# Headless: console programs need no display. The registry is written when the server ends.
DISPLAY= "$wine64" wineboot --init >/dev/null 2>&1 || true
"$wineserver" -w
[ -e "$WINEPREFIX/system.reg" ] || { echo "wineboot made no prefix in $WINEPREFIX" >&2; exit 1; }
