#!/usr/bin/env bash
# `make demo` from scratch, into a scratch build directory: it builds only the
# programs (no test program, no benchmark), indexes the bundled sample tree
# with vex and answers questions from the index; `make deps` asks only for what
# building and running need, the test tools coming with `make deps-check`.
#   tests/demo_test.sh BUILD_DIR
# The demo build is a plain one, the same whichever build runs the tests, so a
# sanitized run skips it (status 77).
set -u
source "$(dirname "$0")/check.sh"
build=${1:?usage: demo_test.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
if grep -q '^VEX_SANITIZE:STRING=.' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "demo: skipped in a sanitized build"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make -s -C "$root" demo BUILD="$work/b" JOBS=2 CMAKE_FLAGS= >"$work/out" 2>"$work/err"
st=$?
check "make demo status 0" test $st -eq 0
[ $st -eq 0 ] || tail -n 20 "$work/err"
check "demo indexes with vex" grep -qxF '== vex index' "$work/out"
# Answers from the index: a definition tag line, a reference in grep form, a
# JSON reference with its caller, and the function the demo adds and updates.
check "demo finds a definition" grep -qE '^buffer_new +[0-9]+ util\.c ' "$work/out"
check "demo finds a reference" grep -qE '^[a-z]+\.c:[0-9]+:.*buffer_new' "$work/out"
check "demo shows a caller" grep -qE '^\{"name":"buffer_append",.*"caller":"main"' "$work/out"
check "demo sees the update" grep -qE '^buffer_reset +[0-9]+ util\.c ' "$work/out"

# On a tree of one's own: TREE=dir.
mkdir "$work/mine"
printf 'int helper(int x) { return x; }\nint user(void) { return helper(1); }\n' >"$work/mine/a.c"
make -s -C "$root" demo BUILD="$work/b" JOBS=2 CMAKE_FLAGS= TREE="$work/mine" >"$work/out2" 2>&1
check "make demo TREE=dir: status 0" test $? -eq 0
check "... asks about its first function" grep -qE '^helper +1 a\.c +\[function\]' "$work/out2"
check "... and its callers" grep -qE '^helper +2 a\.c +<user>' "$work/out2"
check "... leaves the tree without index files" test ! -e "$work/mine/.vex"

# The programs built, CMake's own probes aside.
built=$(find "$work/b" -path "$work/b/CMakeFiles" -prune -o -type f -executable -print |
  sed "s|^$work/b/||" | sort | tr '\n' ' ')
check "demo builds only vex, vexdb and vexscan ($built)" test "$built" = "vex vexdb vexscan "
check "demo configures no tests" grep -qx 'VEX_TESTS:BOOL=OFF' "$work/b/CMakeCache.txt"
check "demo configures no benchmarks" grep -qx 'VEX_BENCH:BOOL=OFF' "$work/b/CMakeCache.txt"

# The package lists, as make would hand them to apt-get.
list() { make -s -n -C "$root" "$1" | sed -n 's/.*LIST="\([^"]*\)".*/ \1 /p'; }
lacks() { ! grep -q " $1 " <<<"$2"; }
demo_list=$(list deps)
check_list=$(list deps-check)
for p in cmake g++ libdb5.3-dev; do
  check "deps installs $p" grep -q " $p " <<<"$demo_list"
done
for p in libgtest-dev libbenchmark-dev clang universal-ctags hyperfine valgrind db5.3-util lintian; do
  check "deps leaves $p to deps-check" lacks "$p" "$demo_list"
  check "deps-check installs $p" grep -q " $p " <<<"$check_list"
done

finish demo
