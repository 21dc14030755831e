#!/usr/bin/env bash
# The Windows part of the test command: builds the library, the headless tool,
# olmira-reg, olmira-msg and the contract tests with MinGW-w64, runs the tests
# under Wine in the build's own prefix (build/mingw/wine-prefix, no display),
# then compares the package report of the demo installation under Wine with
# the Linux one. Expects the Linux debug build (build/debug) to exist.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-$(nproc)}
start=$(date +%s)

echo "=== mingw build"
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$jobs"

export WINEPREFIX="$root/build/mingw/wine-prefix"
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "=== creating the Wine prefix"
  "$wine" wineboot -i >/dev/null 2>&1
  # Let the server that made the prefix write it and go before ours starts.
  "$wineserver" -w
fi
# One server for the whole run: every program then starts in a tenth of a second.
"$wineserver" -p 600
trap '"$wineserver" -k 2>/dev/null || true' EXIT

echo "=== mingw tests (Wine)"
# A Wine start now and then stalls before the program runs (seen a few
# times here, not understood yet): such a test times out and runs again.
ctest --preset mingw -j "$jobs" --output-on-failure --repeat after-timeout:4

echo "=== demo report under Wine"
bash scripts/windows-demo-report.sh

echo "=== Windows part: $(($(date +%s) - start)) s"
