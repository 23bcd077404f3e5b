#!/usr/bin/env bash
# vex side by side with cscope -bqk on the kernel's .c, .h, .S and .y files
# (the same file list for both): full index time and peak RSS, index size,
# update after touching 1 and 100 files, and the median time of vex def /
# vex ref against cscope -dL -1 / -3 over 100 defined names.
#   bench/vex_bench.sh [build-dir]
# Environment: VEX_CORPUS (default /var/tmp/vexcorpus, see prepare_corpora.sh),
# VEX_BENCH_DIR (scratch, default /var/tmp/vexbench.$$), JOBS (default 4),
# SCALING=1 to time full indexes with -j 1, 2, 4 and 8 too, NO_CSCOPE=1 to
# skip cscope.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
vex=$build/vex
here=$(cd "$(dirname "$0")" && pwd)
kernel=$("$here/prepare_corpora.sh" | sed -n 's/^kernel=//p')
jobs=${JOBS:-4}
work=${VEX_BENCH_DIR:-/var/tmp/vexbench.$$}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# Hard links: no copy of the bytes. Files the benchmark touches are copied
# first, so that the corpus itself is never changed.
tree=$work/tree
mkdir -p "$tree"
(cd "$kernel" && find . -type f \( -name '*.[chyS]' \) -print0 | xargs -0 cp --parents -l -t "$tree")
cd "$tree"
find . -type f \( -name '*.[chyS]' \) | sed 's|^\./||' | LC_ALL=C sort >"$work/list"
files=$(wc -l <"$work/list")
awk 'NR % 500 == 1 && n < 100 { print; n++ }' "$work/list" >"$work/touch100"
while read -r f; do cp "$f" "$f.tmp" && mv "$f.tmp" "$f"; done <"$work/touch100"

# "SECONDS MAXRSS_KB" of a command, its output to /dev/null.
measure() { /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
  cat "$work/err" >&2; return 1; }; cat "$work/time"; }
median_ms() { sort -n | awk '{ a[NR] = $1 } END { printf "%.2f", a[int((NR + 1) / 2)] }'; }
per_query_ms() {  # command words before the name, names on stdin
  local name t0 t1
  while read -r name; do
    t0=$(date +%s%N)
    "$@" "$name" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    echo "scale=3; ($t1 - $t0) / 1000000" | bc
  done
}
size_mb() { du -cb "$@" | tail -n 1 | awk '{ printf "%.0f", $1 / 1e6 }'; }

echo "corpus: $kernel, $files files, $(tr '\n' '\0' <"$work/list" | du -cb --files0-from=- | tail -n 1 | awk '{ printf "%.0f MB", $1 / 1e6 }'); vex -j $jobs"
printf '%-28s %12s %12s\n' "" vex cscope

read -r v_time v_rss < <(measure "$vex" index -q -j "$jobs" --files-from "$work/list")
v_size=$(size_mb VDEFS VREFS VSYMS .vex)
c_time=- c_rss=- c_size=-
if [ -z "${NO_CSCOPE:-}" ]; then
  read -r c_time c_rss < <(measure cscope -bqk -i "$work/list")
  c_size=$(size_mb cscope.out cscope.in.out cscope.po.out)
fi
printf '%-28s %11ss %11ss\n' "full index" "$v_time" "$c_time"
printf '%-28s %10sMB %10sMB\n' "peak RSS" "$((v_rss / 1024))" "$([ "$c_rss" = - ] && echo - || echo $((c_rss / 1024)))"
printf '%-28s %10sMB %10sMB\n' "index size" "$v_size" "$c_size"

for n in 1 100; do
  # cscope compares whole seconds: the touched files get a time past the
  # index's, or it would skip a file changed in the second it was built.
  later=$(($(date +%s) + 2))
  head -n "$n" "$work/touch100" | while read -r f; do
    echo "/* touched */" >>"$f"
    touch -d "@$later" "$f"
  done
  read -r vu _ < <(measure "$vex" update -q -j "$jobs")
  cu=-
  [ -z "${NO_CSCOPE:-}" ] && read -r cu _ < <(measure cscope -bqk -i "$work/list")
  printf '%-28s %11ss %11ss\n' "update after $n touched" "$vu" "$cu"
done

"$build/vexdb" -L VDEFS | awk 'NR % 997 == 0 && n < 100 { print; n++ }' >"$work/names"
vd=$(per_query_ms "$vex" def <"$work/names" | median_ms)
vr=$(per_query_ms "$vex" ref <"$work/names" | median_ms)
cd1=- cd3=-
if [ -z "${NO_CSCOPE:-}" ]; then
  cd1=$(per_query_ms cscope -dL -1 <"$work/names" | median_ms)
  cd3=$(per_query_ms cscope -dL -3 <"$work/names" | median_ms)
fi
printf '%-28s %10sms %10sms\n' "def / -1, median of 100" "$vd" "$cd1"
printf '%-28s %10sms %10sms\n' "ref / -3, median of 100" "$vr" "$cd3"

if [ -n "${SCALING:-}" ]; then
  for j in 1 2 4 8; do
    read -r t r < <(measure "$vex" index --full -q -j "$j")
    printf '%-28s %11ss %10sMB\n' "full index -j $j" "$t" "$((r / 1024))"
  done
fi
