#!/usr/bin/env bash
# Provisions the demo installation in ROOT with the olmira-reg program REG:
# its hives (named by OLMIRA_MACHINE_HIVE and OLMIRA_USER_HIVE, which the
# caller points into ROOT), application folder and data folder. Used by
# scripts/demo.sh and by the tests that run on the demo.
# Usage: demo-provision.sh ROOT REG
set -euo pipefail
root=$1
reg=$2
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# A fresh installation each run, so the report shows the first start of a user.
rm -rf "$root"
mkdir -p "$root/apps" "$root/Records" "$root/system"
"$reg" import "$source_dir/demo/machine.reg"
"$reg" set 'HKLM\Software\Trabeq\OLMIRA' PathApplications "$root/apps"
"$reg" set 'HKLM\Software\Trabeq\OLMIRA\Sessions\default' DefaultPath "$root/Records/"
cp "$source_dir/demo/OlmiraBase.ini" "$root/Records/"
cp "$source_dir"/demo/apps/* "$root/apps/"
# Fixed dates, so that the report reads the same on every machine.
touch -d "2026-11-02 09:30:00" "$root"/apps/*
