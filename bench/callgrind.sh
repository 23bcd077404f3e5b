#!/usr/bin/env bash
# Instruction counts of vexscan under callgrind over a fixed file set: the
# noise-free figure for comparing two builds on a shared, loaded machine.
#   bench/callgrind.sh [build-dir] [top] [--modern]
# With --modern the modes --modern and --modern -r are measured too.
# The set is every 20th .c/.h file of the kernel (about 2,800 files), every
# 10th .java file of the JDK and every C++ file of googletest, in the sorted
# order of their paths, so that two runs see the same bytes. Prints the total
# per set and mode, and with `top` > 0 the heaviest functions of each run.
# Takes about 10 minutes (20 with --modern); needs valgrind.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
top=${2:-0}
source "$(dirname "$0")/lib.sh"
bench_setup callgrind.sh valgrind

listing "$corpus_kernel" -name '*.c' -o -name '*.h' | awk 'NR % 20 == 1' >"$work/kernel.list"
listing "$corpus_jdk" -name '*.java' | awk 'NR % 10 == 1' >"$work/jdk.list"
(cd "$corpus_cpp" && find googletest -type f \( -name '*.cc' -o -name '*.h' \) |
  LC_ALL=C sort) >"$work/cpp.list"

printf '%-8s %-8s %6s %16s\n' set mode files instructions
for entry in kernel:kernel jdk:jdk cpp:cpp; do
  name=${entry%%:*}
  dirvar=corpus_${entry##*:}
  cd "${!dirvar}"
  extra=()
  [ "$name" = cpp ] && extra=(--langmap=cpp:.cc.cpp.h)
  mkdir -p "$work/$name.db"
  # shellcheck disable=SC2046  # one argument per path; the paths hold no blanks
  "$build/vexscan" "${extra[@]}" $(cat "$work/$name.list") | "$build/vexdb" -C "$work/$name.db/VDEFS"
  modes=(default -r)
  [ "${3:-}" = --modern ] && modes+=(--modern "--modern -r")
  for mode in "${modes[@]}"; do
    args=("${extra[@]}")
    # shellcheck disable=SC2206  # a mode is one or two words
    [ "$mode" = default ] || args+=($mode)
    out=$work/$name.${mode// /}.cg
    # shellcheck disable=SC2046
    VDEFSDBPATH=$work/$name.db valgrind --tool=callgrind --callgrind-out-file="$out" \
      "$build/vexscan" "${args[@]}" $(cat "$work/$name.list") >/dev/null 2>"$work/vg.log"
    total=$(callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
    printf '%-8s %-8s %6d %16s\n' "$name" "$mode" "$(wc -l <"$work/$name.list")" "$total"
    if [ "$top" -gt 0 ]; then
      # sed, not head: it reads to the end, so no stage dies of a closed pipe.
      callgrind_annotate "$out" 2>/dev/null | grep -E '^ *[0-9,]+ +\(' | sed -n "1,${top}s/^/    /p"
    fi
  done
done
