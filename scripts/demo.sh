#!/usr/bin/env bash
# The main job: builds the project, provisions the demo installation under
# build/demo (its own hives, application folder and data folder; the user's
# own hives are never touched) and prints the package report.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
echo "The demo installation is not provisioned yet."
