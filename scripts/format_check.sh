#!/usr/bin/env bash
# Fails when a C++ file of the project differs from what clang-format makes
# of it with the repository's .clang-format; prints the files that do.
#   scripts/format_check.sh        check
#   scripts/format_check.sh --fix  reformat them in place
# Sources scanned by the tests (tests/cli, examples) are inputs, not code of
# ours, and keep their bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cc' '*.h' | grep -Ev '^(tests/cli|examples)/')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
bad=0
for f in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f (scripts/format_check.sh --fix)"
    bad=1
  fi
done
[ $bad -eq 0 ] && echo "format: ${#files[@]} files formatted"
exit $bad
