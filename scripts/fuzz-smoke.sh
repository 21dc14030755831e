#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one briefly on its
# seed corpus. FUZZ_SECONDS sets how long each runs (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
# Every target must have been built: a missing one fails the smoke.
for name in ini regfile version rtf patient; do
  [ -x "build/fuzz/fuzz/$name/fuzz_$name" ] || { echo "fuzz target fuzz_$name was not built" >&2; exit 1; }
done
shopt -s nullglob
for target in build/fuzz/fuzz/*/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus_src="fuzz/${name#fuzz_}/corpus"
  work=$(mktemp -d)
  [ -d "$corpus_src" ] && cp -r "$corpus_src/." "$work/"
  echo "=== fuzzing $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "$work" 2>&1 | tail -n 3
  rm -rf "$work"
done
