#!/usr/bin/env bash
# Provisions the demo installation for both systems from the same files, in
# build/mingw/demo: on Linux into private hives with olmira-reg, under Wine
# into Wine's registry with olmira-reg.exe; then compares the two package
# reports. They must be equal apart from the date line, the keys' times, path
# separators and the drive letter; and, under Wine only, the order of values
# within a key (Wine's registry gives them in name order, Windows in creation
# order). Needs the Linux debug build and the MinGW build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
demo="$root/build/mingw/demo"
linux_bin="$root/build/debug"
win_bin="$root/build/mingw"
run_wine() { "$root/scripts/wine-run.sh" "$@"; }

rm -rf "$demo"
mkdir -p "$demo/apps" "$demo/Records" "$demo/system"
cp demo/OlmiraBase.ini "$demo/Records/"
cp demo/apps/* "$demo/apps/"
touch -d "2026-11-02 09:30:00" "$demo"/apps/*

# Linux.
(
  export OLMIRA_MACHINE_HIVE="$demo/machine.hive" OLMIRA_USER_HIVE="$demo/user.hive" OLMIRA_SYSTEM_DIR="$demo/system"
  reg="$linux_bin/tools/olmira-reg/olmira-reg"
  "$reg" import demo/machine.reg
  "$reg" set 'HKLM\Software\Trabeq\OLMIRA' PathApplications "$demo/apps"
  "$reg" set 'HKLM\Software\Trabeq\OLMIRA\Sessions\default' DefaultPath "$demo/Records/"
  "$linux_bin/OlmiraPackageCheck/olmira-package-check" --report >"$demo/report-linux.txt"
)

# Windows (Wine): the same folders seen through Wine's drive Z:.
reg_exe="$win_bin/tools/olmira-reg/olmira-reg.exe"
windows_demo="Z:$(printf '%s' "$demo" | tr '/' '\\')"
run_wine "$reg_exe" delete 'HKLM\Software\Trabeq\OLMIRA' >/dev/null 2>&1 || true
run_wine "$reg_exe" delete 'HKCU\Software\Trabeq\OLMIRA' >/dev/null 2>&1 || true
run_wine "$reg_exe" import demo/machine.reg
run_wine "$reg_exe" set 'HKLM\Software\Trabeq\OLMIRA' PathApplications "$windows_demo\\apps"
run_wine "$reg_exe" set 'HKLM\Software\Trabeq\OLMIRA\Sessions\default' DefaultPath "$windows_demo\\Records\\"
run_wine "$win_bin/OlmiraPackageCheck/headless/olmira-package-check.exe" --report | tr -d '\r' >"$demo/report-wine.txt"

# The comparable form: no date line, no key times, '/' for '\', no drive Z:,
# values sorted within each key. A text value on Windows holds UTF-16, so
# bytes that are not UTF-8 (the demo's Latin-1 site name) come back as U+FFFD
# there: the Linux side is read the same way before comparing.
normalize() {
  python3 -c 'import sys; sys.stdout.write(open(sys.argv[1], encoding="utf-8", errors="replace").read())' "$1" |
  sed -e '3d' -e 's/ ([0-9][0-9]\/[0-9][0-9]\/[0-9]\{4\} [0-9:]\{8\})$/ (TIME)/' -e 's|\\|/|g' -e 's|Z:/|/|g' |
    awk '/^\t/ { block = block $0 "\n"; next }
         { if (block != "") { printf "%s", block | "sort"; close("sort"); block = "" } print }
         END { if (block != "") { printf "%s", block | "sort"; close("sort") } }'
}
normalize "$demo/report-linux.txt" >"$demo/report-linux.normalized"
normalize "$demo/report-wine.txt" >"$demo/report-wine.normalized"
if diff -u "$demo/report-linux.normalized" "$demo/report-wine.normalized"; then
  echo "The demo's package report under Wine equals the Linux one ($(wc -l <"$demo/report-wine.txt") lines)."
else
  echo "The demo's package report under Wine differs from the Linux one (above)." >&2
  exit 1
fi
