#!/usr/bin/env bash
# Runs a Windows program of the MinGW build under Wine, in the build's own
# prefix (build/mingw/wine-prefix unless WINEPREFIX is set), without a display.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/mingw/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
unset DISPLAY WAYLAND_DISPLAY
wine=${OLMIRA_WINE:-/usr/lib/wine/wine64}
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
exec "$wine" "$@"
