#!/usr/bin/env bash
# The project's test command: installs what it needs, builds the debug and the
# sanitizer builds, runs every test in both against a private session bus,
# builds for Windows and runs its tests under Wine, then runs each fuzz
# target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --tests

# A private D-Bus session bus for the message tests; never the user's own.
bus_dir=$(mktemp -d)
dbus-daemon --session --fork --nopidfile --address="unix:path=$bus_dir/bus" --print-pid=3 3>"$bus_dir/pid"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$bus_dir/bus"
trap 'kill "$(cat "$bus_dir/pid")" 2>/dev/null || true; rm -rf "$bus_dir"' EXIT

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

for preset in debug sanitize; do
  echo "=== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset tests"
  ASAN_OPTIONS=detect_leaks=1 ctest --preset "$preset" -j "$jobs"
done

# The Windows build and its tests under Wine (needs the debug build above).
bash scripts/windows-tests.sh

bash scripts/fuzz-smoke.sh
