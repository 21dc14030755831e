#!/usr/bin/env bash
# The main job: builds the project, provisions the demo installation under
# build/demo (its own hives, application folder and data folder; the user's
# own hives are never touched) and prints the package report.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
echo "Building (release)..." >&2
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target olmira-package-check olmira-reg >/dev/null

source scripts/demo-env.sh
bin=build/release
reg="$bin/tools/olmira-reg/olmira-reg"

bash scripts/demo-provision.sh "$demo_root" "$reg"

"$bin/OlmiraPackageCheck/olmira-package-check" --report
