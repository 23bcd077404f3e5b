#!/usr/bin/env bash
# vexscan against Universal Ctags (comparable kinds, the same line format),
# cat and wc -l (the I/O floor), language by language, side by side in one
# hyperfine run per corpus, which also runs vexscan -j 8 -L (8 workers) and
# xargs -P 8 wc -l; then vexscan's -r and -s against its default mode, with a
# VDEFS made from the corpus's own definitions. Prints medians, ratios, tag
# counts and peak memory.
#   bench/compare.sh [build-dir] [runs]
# Corpora come from bench/prepare_corpora.sh (run first; cached). Every
# command is one process tree over the whole file list (xargs), page cache
# warm. Peak memory is the largest resident size of any process of the tree.
# Takes about 15 minutes with 5 runs; needs hyperfine, ctags, python3 and GNU
# time.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
source "$(dirname "$0")/lib.sh"
bench_setup compare.sh hyperfine ctags python3

listing "$corpus_kernel" -name '*.c' -o -name '*.h' >"$work/kernel-c.list"
listing "$corpus_kernel" -name '*.S' >"$work/kernel-asm.list"
listing "$corpus_kernel" -name '*.y' >"$work/kernel-yacc.list"
listing "$corpus_jdk" -name '*.java' >"$work/jdk.list"
listing "$corpus_cpp" -name '*.cpp' -o -name '*.cc' -o -name '*.h' >"$work/cpp.list"

vexscan_for() {  # corpus -> vexscan's command, one word a line
  printf '%s\n' "$build/vexscan"
  [ "$1" = cpp ] && printf '%s\n' --langmap=cpp:.cc.cpp.h
  return 0
}

printf '%-11s %6s %7s %8s %8s %7s %7s %7s %8s %8s %9s %9s %7s %7s\n' corpus files MB vexscan ctags \
  cat 'wc -l' ctags/v v/cat 'v/wc -l' vex-tags ctag-tags vex-KB ctag-KB
parallel=()
for entry in kernel-c:kernel jdk:jdk cpp:cpp kernel-asm:kernel kernel-yacc:kernel; do
  name=${entry%%:*}
  dirvar=corpus_${entry##*:}
  list=$work/$name.list
  mapfile -t vex < <(vexscan_for "$name")
  mapfile -t ctg < <(ctags_for "$name")
  cd "${!dirvar}"
  mb=$(xargs -a "$list" cat | wc -c | awk '{ printf "%.1f", $1 / 1e6 }')
  xargs -a "$list" cat >/dev/null  # warm the page cache
  # -N: no shell between hyperfine and xargs; output goes to /dev/null.
  hyperfine -N --runs "$runs" --warmup 1 --export-json "$work/$name.json" \
    "xargs -a $list ${vex[*]@Q}" \
    "xargs -a $list ${ctg[*]@Q}" \
    "xargs -a $list cat" \
    "xargs -a $list wc -l" \
    "${vex[*]@Q} -j 8 -L $list" \
    "xargs -a $list -P 8 wc -l" >/dev/null 2>&1
  read -r t_vex t_ctags t_cat t_wc t_vex8 t_wc8 < <(medians "$work/$name.json")
  parallel+=("$(printf '%-11s %8ss %8ss %9s %9s %9s' "$name" "$t_vex8" "$t_wc8" \
    "$(ratio "$t_ctags" "$t_vex8")" "$(ratio "$t_vex8" "$t_wc8")" "$(ratio "$t_vex" "$t_vex8")")")
  vex_tags=$(xargs -a "$list" "${vex[@]}" 2>/dev/null | wc -l)
  ctags_tags=$(xargs -a "$list" "${ctg[@]}" 2>/dev/null | wc -l)
  vex_kb=$(peak_kb xargs -a "$list" "${vex[@]}")
  ctags_kb=$(peak_kb xargs -a "$list" "${ctg[@]}")
  printf '%-11s %6d %7s %7ss %7ss %6ss %6ss %7s %7s %7s %8d %9d %7d %7d\n' "$name" \
    "$(wc -l <"$list")" "$mb" "$t_vex" "$t_ctags" "$t_cat" "$t_wc" "$(ratio "$t_ctags" "$t_vex")" \
    "$(ratio "$t_vex" "$t_cat")" "$(ratio "$t_vex" "$t_wc")" "$vex_tags" "$ctags_tags" \
    "$vex_kb" "$ctags_kb"
done
echo "(medians of $runs runs; ctags/v = how many times faster vexscan is; v/cat, v/wc -l = vexscan's"
echo " time over the I/O floor; peak resident size of the largest process, KB)"
echo
echo "The same runs, vexscan -j 8 -L list (8 worker processes) against the serial ctags"
echo "and 8 parallel wc -l (xargs -P 8):"
printf '%-11s %9s %9s %9s %9s %9s\n' corpus vex-j8 wc-P8 ctags/v8 v8/wc-P8 v1/v8
printf '%s\n' "${parallel[@]}"
echo "(bench/jobs_compare.sh: modes, scaling and memory with -j)"

# Reference and symbol modes against the default one, per C-family corpus.
echo
printf '%-11s %8s %8s %8s %7s %7s %9s %9s %7s %7s %7s\n' corpus default -r -s -r/def -s/def \
  r-tags s-tags def-KB r-KB s-KB
for entry in kernel-c:kernel jdk:jdk cpp:cpp; do
  name=${entry%%:*}
  dirvar=corpus_${entry##*:}
  list=$work/$name.list
  mapfile -t vex < <(vexscan_for "$name")
  cd "${!dirvar}"
  db=$work/$name.db
  mkdir -p "$db"
  xargs -a "$list" "${vex[@]}" 2>/dev/null | "$build/vexdb" -C "$db/VDEFS"
  export VDEFSDBPATH=$db
  hyperfine -N --runs "$runs" --warmup 1 --export-json "$work/$name.modes.json" \
    "xargs -a $list ${vex[*]@Q}" \
    "xargs -a $list ${vex[*]@Q} -r" \
    "xargs -a $list ${vex[*]@Q} -s" >/dev/null 2>&1
  read -r t_def t_ref t_sym < <(medians "$work/$name.modes.json")
  printf '%-11s %7ss %7ss %7ss %7s %7s %9d %9d %7d %7d %7d\n' "$name" "$t_def" "$t_ref" "$t_sym" \
    "$(ratio "$t_ref" "$t_def")" "$(ratio "$t_sym" "$t_def")" \
    "$(xargs -a "$list" "${vex[@]}" -r 2>/dev/null | wc -l)" \
    "$(xargs -a "$list" "${vex[@]}" -s 2>/dev/null | wc -l)" \
    "$(peak_kb xargs -a "$list" "${vex[@]}")" "$(peak_kb xargs -a "$list" "${vex[@]}" -r)" \
    "$(peak_kb xargs -a "$list" "${vex[@]}" -s)"
  unset VDEFSDBPATH
done
echo "(medians of $runs runs; VDEFS made by vexdb -C from the corpus's own default output)"
