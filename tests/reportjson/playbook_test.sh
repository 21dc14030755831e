#!/usr/bin/env bash
# The playbook of contrib/ansible on this machine (-c local, an inventory of
# localhost): the reference is the demo installation as delivered; then one
# program is updated and one setting changed, and the summary must name
# exactly those two differences.
# Usage: playbook_test.sh TOOL OLMIRA_REG SOURCE_DIR
set -euo pipefail
tool=$1
reg=$2
source_dir=$3
if ! command -v ansible-playbook >/dev/null; then
  echo "SKIPPED: ansible-playbook is not installed (Debian package ansible-core)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/demo"
export OLMIRA_MACHINE_HIVE="$root/machine.hive" OLMIRA_USER_HIVE="$root/user.hive" OLMIRA_SYSTEM_DIR="$root/system"
bash "$source_dir/scripts/demo-provision.sh" "$root" "$reg" >/dev/null
"$tool" --report --format json --output "$work/reference.json"

# Since then: the editor updated to 5.1.0.13, the viewer's zoom set to 150.
python3 - "$root/apps/OlmiraEditor.exe" <<'PY'
import sys
path = sys.argv[1]
data = open(path, "rb").read()
old, new = "5.1.0.12".encode("utf-16-le"), "5.1.0.13".encode("utf-16-le")
assert data.count(old) == 1
open(path, "wb").write(data.replace(old, new))
PY
"$reg" set 'HKLM\Software\Trabeq\OLMIRA\Viewer' Zoom 150 --type REG_DWORD >/dev/null

cat >"$work/inventory.ini" <<INI
localhost ansible_connection=local ansible_python_interpreter=/usr/bin/python3
INI
cat >"$work/vars.json" <<JSON
{"olmira_reference": "$work/reference.json", "olmira_program": "$tool",
 "olmira_reports_dir": "$work/reports", "olmira_summary": "$work/summary.txt",
 "olmira_environment": {"OLMIRA_MACHINE_HIVE": "$OLMIRA_MACHINE_HIVE", "OLMIRA_USER_HIVE": "$OLMIRA_USER_HIVE",
                        "OLMIRA_SYSTEM_DIR": "$OLMIRA_SYSTEM_DIR", "OLMIRA_TRACE": "0"}}
JSON
export ANSIBLE_HOME="$work/ansible" ANSIBLE_LOCAL_TEMP="$work/ansible/tmp" ANSIBLE_REMOTE_TEMP="$work/ansible/tmp"
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_DEPRECATION_WARNINGS=0
if ! ansible-playbook -c local -i "$work/inventory.ini" -e "@$work/vars.json" \
    "$source_dir/contrib/ansible/olmira-compare.yml" >"$work/ansible.log" 2>&1; then
  cat "$work/ansible.log"
  exit 1
fi
cat "$work/summary.txt"

fail() {
  echo "FAIL: $1"
  exit 1
}
grep -qx "localhost: differs" "$work/summary.txt" || fail "localhost is not named as differing"
# Exactly two difference lines, and they are the two changes made.
[ "$(grep -cE '^    (changed|added|removed) ' "$work/summary.txt")" -eq 2 ] || fail "not exactly two differences"
grep -qF '    changed  "OlmiraEditor.exe": product version "5.1.0.12" -> "5.1.0.13"' "$work/summary.txt" ||
  fail "the file version is not named"
grep -qF '    changed  Software\Trabeq\OLMIRA\Viewer  value "Zoom": REG_DWORD 100 -> REG_DWORD 150' "$work/summary.txt" ||
  fail "the registry value is not named"
grep -qx "Hosts: 1; same: 0; different: 1; without a report: 0" "$work/summary.txt" || fail "the count line"
echo "ok"
