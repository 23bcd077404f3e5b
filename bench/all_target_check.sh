#!/usr/bin/env bash
# The index's scan (SCAN_ALL) against the classic scans over the real
# corpora: for every file, its classic definitions are the definitions scan's
# output, and its uses cover what -r reports when every name is defined and
# what -s reports when none is (bench/all_target_check.cc says how).
#   bench/all_target_check.sh [build-dir]
# Runs each corpus (kernel .c/.h/.y/.S, the JDK's .java, the C++ files) with
# no option, with -d -t, with --modern and with --modern -d -t. Corpora come
# from bench/prepare_corpora.sh. Exit status 1 when any file fails.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
bench_setup all_target_check.sh
check=$build/all_target_check
[ -x "$check" ] || { echo "all_target_check.sh: build $check first (make test)" >&2; exit 2; }

listing "$corpus_kernel" -name '*.c' -o -name '*.h' -o -name '*.y' -o -name '*.S' >"$work/kernel.list"
listing "$corpus_jdk" -name '*.java' >"$work/jdk.list"
listing "$corpus_cpp" -name '*.cpp' -o -name '*.cc' -o -name '*.h' >"$work/cpp.list"

status=0
for entry in kernel:kernel jdk:jdk cpp:cpp; do
  name=${entry%%:*}
  dirvar=corpus_${entry##*:}
  extra=()
  [ "$name" = cpp ] && extra=(--langmap=cpp:.cc.cpp.h)
  cd "${!dirvar}"
  for mode in "" "-d -t" "--modern" "--modern -d -t"; do
    echo "== $name ${mode:-default} ($(wc -l <"$work/$name.list") files)"
    # shellcheck disable=SC2086  # the mode is words
    "$check" "${extra[@]}" $mode -L "$work/$name.list" || status=1
  done
done
exit $status
