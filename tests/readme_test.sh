#!/usr/bin/env bash
# Runs the examples of README.md against the built programs.
#   tests/readme_test.sh BUILD_DIR [README]
# In the README an example is a ```sh block right after a line
#   <!-- example -->
# and the standard output it must print, when shown, is the ```text block
# right after a line
#   <!-- output -->
# that follows it. The examples run in order, each in its own
# `bash -e -o pipefail`, all in one scratch directory (files made by one are
# there for the next), with the build directory first on PATH. Each must
# exit 0 and, where output is shown, print exactly that.
set -u
build=${1:?usage: readme_test.sh BUILD_DIR [README]}
build=$(cd "$build" && pwd)
readme=${2:-$(cd "$(dirname "$0")/.." && pwd)/README.md}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/blocks" "$work/run"

# Cut the README into blocks/NNN.sh and blocks/NNN.out. A marker that is not
# followed by its kind of block, or an output without an example before it,
# is a fault of the README: reported as "error: ..." on standard output.
awk -v dir="$work/blocks" '
  function fault(msg) { printf "error: README line %d: %s\n", NR, msg; bad = 1 }
  want != "" && inblock == "" {
    if ($0 == "") next
    if ($0 == "```" want) { inblock = want; want = ""
      file = sprintf("%s/%03d.%s", dir, n, inblock == "sh" ? "sh" : "out")
      printf "" > file; next }
    fault("marker not followed by a ```" want " block"); want = ""
  }
  inblock != "" {
    if ($0 == "```") { close(file); inblock = ""; next }
    print > file; next
  }
  $0 == "<!-- example -->" { n++; want = "sh"; has_out = 0; next }
  $0 == "<!-- output -->" {
    if (n == 0) fault("output before any example")
    else if (has_out) fault("second output for one example")
    has_out = 1; want = "text"; next
  }
  END {
    if (inblock != "") fault("unterminated block")
    if (want != "") fault("marker at the end of the file")
    exit bad
  }' "$readme"
parse_status=$?

source "$(dirname "$0")/check.sh"
examples=0
outputs=0
[ $parse_status -eq 0 ] || fail "README markers"
for script in "$work"/blocks/*.sh; do
  [ -e "$script" ] || break
  examples=$((examples + 1))
  base=${script%.sh}
  name="example $(basename "$base") ($(head -n 1 "$script"))"
  (cd "$work/run" && PATH="$build:$PATH" bash -e -o pipefail "$script") \
    >"$base.actual" 2>"$base.err" </dev/null
  status=$?
  if [ $status -ne 0 ]; then
    fail "$name" "exit status $status"
    sed 's/^/  stderr: /' "$base.err"
    continue
  fi
  if [ -f "$base.out" ]; then
    outputs=$((outputs + 1))
    if ! cmp -s "$base.out" "$base.actual"; then
      fail "$name" "output differs from the README (- README, + actual)"
      diff -u "$base.out" "$base.actual" | tail -n +3
      continue
    fi
  fi
  pass
done

# A README whose markers were all lost would otherwise pass on nothing.
check "README has examples ($examples) and outputs ($outputs)" \
  test $examples -gt 0 -a $outputs -gt 0
finish readme
