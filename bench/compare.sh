#!/usr/bin/env bash
# vexscan against Universal Ctags (comparable kinds, the same line format),
# cat and wc -l (the I/O floor), language by language, side by side in one
# hyperfine run per corpus. Prints medians, ratios, tag counts and peak memory.
#   bench/compare.sh [build-dir] [runs]
# Corpora come from bench/prepare_corpora.sh (run first; cached).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
eval "$("$here/prepare_corpora.sh" | sed 's/^/corpus_/')"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ctags_cmd=(ctags --options=NONE -x "--_xformat=%-16N %4n %-16F %C" --sort=no --langmap=C:+.h
  --kinds-C=f --kinds-C++=fc --kinds-Java=cim --kinds-Asm=dl --kinds-YACC=-l --extras=+g)

(cd "$corpus_kernel" && find . -type f \( -name '*.c' -o -name '*.h' \) | sed 's|^\./||' | LC_ALL=C sort) >"$work/kernel-c.list"
(cd "$corpus_kernel" && find . -type f -name '*.S' | sed 's|^\./||' | LC_ALL=C sort) >"$work/kernel-asm.list"
(cd "$corpus_kernel" && find . -type f -name '*.y' | sed 's|^\./||' | LC_ALL=C sort) >"$work/kernel-yacc.list"
(cd "$corpus_jdk" && find . -type f -name '*.java' | sed 's|^\./||' | LC_ALL=C sort) >"$work/jdk.list"
(cd "$corpus_cpp" && find . -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.h' \) | sed 's|^\./||' | LC_ALL=C sort) >"$work/cpp.list"

# vexscan maps .h to C; the C++ corpus's headers are C++, as ctags is told.
vexscan_args() {
  case $1 in
    cpp) echo "--langmap=cpp:.cc.cpp.h" ;;
    *) echo "" ;;
  esac
}

printf '%-11s %7s %9s %9s %9s %9s %8s %9s %9s %8s %8s\n' corpus files MB vexscan ctags cat 'wc -l' ratio vex-tags ctag-tags vex-KB ctags-KB
for spec in kernel-c:kernel jdk:jdk cpp:cpp kernel-asm:kernel kernel-yacc:kernel; do
  name=${spec%%:*}
  dirvar=corpus_${spec##*:}
  dir=${!dirvar}
  list=$work/$name.list
  lang=${name#kernel-}
  extra=$(vexscan_args "$lang")
  cd "$dir"
  mb=$(xargs -a "$list" cat | wc -c | awk '{printf "%.1f", $1/1e6}')
  xargs -a "$list" cat >/dev/null  # warm the page cache
  hyperfine -N --runs "$runs" --warmup 1 --export-json "$work/$name.json" \
    "xargs -a $list $build/vexscan $extra" \
    "xargs -a $list ${ctags_cmd[*]@Q}" \
    "xargs -a $list cat" \
    "xargs -a $list wc -l" >/dev/null 2>&1 ||
    hyperfine --runs "$runs" --warmup 1 --export-json "$work/$name.json" \
      "xargs -a $list $build/vexscan $extra >/dev/null" \
      "xargs -a $list ${ctags_cmd[*]@Q} >/dev/null" \
      "xargs -a $list cat >/dev/null" \
      "xargs -a $list wc -l >/dev/null" >/dev/null
  read -r t_vex t_ctags t_cat t_wc < <(python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(" ".join("%.3f" % x["median"] for x in r))' "$work/$name.json")
  vex_tags=$(xargs -a "$list" "$build/vexscan" $extra | wc -l)
  ctags_tags=$(xargs -a "$list" "${ctags_cmd[@]}" 2>/dev/null | wc -l)
  vex_kb=$( { /usr/bin/time -f %M xargs -a "$list" "$build/vexscan" $extra >/dev/null; } 2>&1 | tail -n 1)
  ctags_kb=$( { /usr/bin/time -f %M xargs -a "$list" "${ctags_cmd[@]}" >/dev/null 2>/dev/null; } 2>&1 | tail -n 1)
  ratio=$(awk -v a="$t_ctags" -v b="$t_vex" 'BEGIN { printf "%.1fx", a / b }')
  printf '%-11s %7d %9s %8ss %8ss %8ss %8ss %9s %9d %9d %8d %8d\n' "$name" "$(wc -l <"$list")" "$mb" \
    "$t_vex" "$t_ctags" "$t_cat" "$t_wc" "$ratio" "$vex_tags" "$ctags_tags" "$vex_kb" "$ctags_kb"
done
echo "(medians of $runs runs; ratio = ctags / vexscan; peak RSS of the largest process in KB)"
