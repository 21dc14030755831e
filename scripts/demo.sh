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

# A fresh installation each run, so the report shows the first start of a user.
rm -rf "$demo_root"
mkdir -p "$demo_root/apps" "$demo_root/Records" "$demo_root/system"
"$reg" import demo/machine.reg
"$reg" set 'HKLM\Software\Trabeq\OLMIRA' PathApplications "$demo_root/apps"
"$reg" set 'HKLM\Software\Trabeq\OLMIRA\Sessions\default' DefaultPath "$demo_root/Records/"
cp demo/OlmiraBase.ini "$demo_root/Records/"
cp demo/apps/* "$demo_root/apps/"
# Fixed dates, so that the report reads the same on every machine.
touch -d "2026-11-02 09:30:00" "$demo_root"/apps/*

"$bin/OlmiraPackageCheck/olmira-package-check" --report
