#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what clang-format (the project's .clang-format) makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! echo "$files" | xargs clang-format --dry-run --Werror 2>"$log"; then
  grep -E '^[^ ].*: (error|warning)' "$log" | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
  echo "check-format: run clang-format -i on the files above"
  exit 1
fi
echo "check-format: every file is formatted"
