#!/bin/sh
# Applies the tree's layout (.clang-format) to every C++ source, or with
# --check names the sources that do not follow it and fails.
set -u
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null 2>&1 || { echo "format: clang-format is needed (scripts/deps.sh installs it)" >&2; exit 1; }
files() { git ls-files --cached --others --exclude-standard -- '*.cc' '*.h' 2>/dev/null || find quill kodo opcodes lathe smithy lnk tests bench fuzz -name '*.cc' -o -name '*.h'; }
jobs=$(nproc 2>/dev/null || echo 4)
if [ "${1:-}" = "--check" ]; then
  bad=$(files | xargs -P "$jobs" -n 16 clang-format --dry-run 2>&1 |
        sed -n 's/^\(.*\):[0-9][0-9]*:[0-9][0-9]*: .*-Wclang-format-violations.*/\1/p' | sort -u)
  if [ -n "$bad" ]; then
    echo "These sources do not follow .clang-format (run make format):"
    echo "$bad"
    exit 1
  fi
  echo "every source follows .clang-format"
  exit 0
fi
files | xargs -P "$jobs" -n 8 clang-format -i
