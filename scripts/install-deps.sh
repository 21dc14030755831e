#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, test and run.
# Idempotent: installs only what is missing; uses sudo when not root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  clang libclang-rt-14-dev
  libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  libsystemd-dev dbus-daemon
  qt6-base-dev libgl-dev fonts-liberation
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  unrtf poppler-utils xvfb xauth
  libimage-exiftool-perl python3-pefile
  nlohmann-json3-dev python3-jsonschema ansible-core
)

# The test command also installs what only the tests use: the MinGW-w64
# compiler, GoogleTest's sources and Wine for the Windows build and its tests,
# LibreOffice Writer for the round trips of saved reports.
if [ "${1:-}" = "--tests" ]; then
  packages+=(g++-mingw-w64-x86-64 googletest wine64 libreoffice-writer-nogui)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
