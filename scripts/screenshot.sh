#!/usr/bin/env bash
# Takes a screenshot of the desktop tool: starts it under a virtual X server
# on the demo installation, runs the package analysis, and saves the window
# to build/screenshot.png.
#   OLMIRA_BUILD_DIR=<dir>  use the tool already built there instead of the release preset
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build_dir="${OLMIRA_BUILD_DIR:-}"
if [ -z "$build_dir" ]; then
  build_dir=build/release
  cmake --preset release >/dev/null
  cmake --build --preset release --target olmira-package-check -j 2 >/dev/null
fi

# The demo installation's environment (its own hives, never the user's).
if [ -f scripts/demo-env.sh ]; then
  # shellcheck source=/dev/null
  source scripts/demo-env.sh
else
  export OLMIRA_MACHINE_HIVE="$PWD/build/demo/machine.hive"
  export OLMIRA_USER_HIVE="$PWD/build/demo/user.hive"
fi
if [ ! -e "$OLMIRA_MACHINE_HIVE" ]; then
  echo "Provisioning the demo installation..." >&2
  bash scripts/demo.sh >/dev/null
fi

output="$PWD/build/screenshot.png"
rm -f "$output"
# The tool's automation options: the analysis runs once the window shows,
# then the window is saved and the tool ends (message boxes go to standard error).
xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" \
  "$build_dir/OlmiraPackageCheck/olmira-package-check" --analyse-on-start --screenshot "$output"
echo "$output"
