#!/usr/bin/env bash
# vexscan with worker processes (-j) on the real corpora, side by side in one
# hyperfine run per table:
#   1. per corpus: vexscan -j J against Universal Ctags (comparable kinds, as
#      in compare.sh), xargs -PJ wc -l (the reading floor on J cores) and the
#      serial vexscan;
#   2. per corpus: -r and -s against the default mode, all with -j J (VDEFS
#      made from the corpus's own definitions);
#   3. the kernel's .c/.h with -j 1, 2, 4, 8;
#   4. peak memory with -j J in every mode: the largest process (GNU time),
#      and the sum over the parent and its workers, sampled (resident and
#      proportional sizes: a worker's pages shared with the parent count
#      once in the latter).
# Before timing, the -j J output of every corpus and mode is compared byte for
# byte with the serial output.
#   bench/jobs_compare.sh [build-dir] [runs] [jobs]
# Takes about 15 minutes with 5 runs; needs hyperfine, ctags, python3 and GNU
# time.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
jobs=${3:-8}
source "$(dirname "$0")/lib.sh"
bench_setup jobs_compare.sh hyperfine ctags python3
vexscan=$build/vexscan

listing "$corpus_kernel" -name '*.c' -o -name '*.h' >"$work/kernel.list"
listing "$corpus_jdk" -name '*.java' >"$work/jdk.list"
listing "$corpus_cpp" -name '*.cpp' -o -name '*.cc' -o -name '*.h' >"$work/cpp.list"

vex_map() { [ "$1" = cpp ] && echo " --langmap=cpp:.cc.cpp.h"; return 0; }
dir_of() { local v=corpus_$1; echo "${!v}"; }

# The peak of the sum over a process tree, sampled every 10 ms: resident
# (VmRSS) and proportional (Pss) sizes in KB; also GNU time's largest process.
tree_peak() {  # command...
  python3 - "$@" <<'EOF'
import os, subprocess, sys, time
def kids(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(x) for x in f.read().split()]
    except OSError:
        return []
def field(pid, path, name):
    try:
        with open(f"/proc/{pid}/{path}") as f:
            for line in f:
                if line.startswith(name):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
rss = pss = 0
while p.poll() is None:
    tree = [p.pid] + kids(p.pid)
    rss = max(rss, sum(field(t, "status", "VmRSS:") for t in tree))
    pss = max(pss, sum(field(t, "smaps_rollup", "Pss:") for t in tree))
    time.sleep(0.01)
print(rss, pss)
EOF
}

# --- the same bytes as the serial run ------------------------------------------
for c in kernel jdk cpp; do
  db=$work/$c.db
  mkdir -p "$db"
  cd "$(dir_of "$c")"
  # shellcheck disable=SC2046
  "$vexscan" $(vex_map "$c") -L "$work/$c.list" 2>/dev/null | "$build/vexdb" -C "$db/VDEFS"
  for mode in "" -r -s "-d -t -w"; do
    # shellcheck disable=SC2046,SC2086
    VDEFSDBPATH=$db "$vexscan" $(vex_map "$c") $mode -L "$work/$c.list" >"$work/s.out" 2>"$work/s.err" || true
    # shellcheck disable=SC2046,SC2086
    VDEFSDBPATH=$db "$vexscan" $(vex_map "$c") $mode -j "$jobs" -L "$work/$c.list" >"$work/p.out" \
      2>"$work/p.err" || true
    if cmp -s "$work/s.out" "$work/p.out" && cmp -s "$work/s.err" "$work/p.err"; then
      echo "identical: $c ${mode:-default} -j $jobs ($(wc -l <"$work/s.out") lines)"
    else
      echo "DIFFERENT: $c ${mode:-default} -j $jobs"
      exit 1
    fi
  done
done

# --- 1. against ctags and the reading floor --------------------------------------
echo
printf '%-7s %6s %9s %9s %9s %9s %9s %9s %9s\n' corpus files "vex-j$jobs" ctags "wc-P$jobs" \
  vex-j1 ctags/v "v/wc-P$jobs" "j1/j$jobs"
for c in kernel jdk cpp; do
  cd "$(dir_of "$c")"
  list=$work/$c.list
  mapfile -t ctg < <(ctags_for "$c")
  xargs -a "$list" cat >/dev/null  # warm the page cache
  hyperfine -N --runs "$runs" --warmup 1 --export-json "$work/$c.json" \
    "$vexscan$(vex_map "$c") -j $jobs -L $list" \
    "xargs -a $list ${ctg[*]@Q}" \
    "xargs -a $list -P $jobs wc -l" \
    "$vexscan$(vex_map "$c") -L $list" >/dev/null 2>&1
  read -r t_v t_c t_w t_1 < <(medians "$work/$c.json")
  printf '%-7s %6d %8ss %8ss %8ss %8ss %9s %9s %9s\n' "$c" "$(wc -l <"$list")" "$t_v" "$t_c" \
    "$t_w" "$t_1" "$(ratio "$t_c" "$t_v")" "$(ratio "$t_v" "$t_w")" "$(ratio "$t_1" "$t_v")"
done

# --- 2. modes ------------------------------------------------------------------------
echo
printf '%-7s %9s %9s %9s %7s %7s\n' corpus default -r -s -r/def -s/def
for c in kernel jdk cpp; do
  cd "$(dir_of "$c")"
  list=$work/$c.list
  export VDEFSDBPATH=$work/$c.db
  base="$vexscan$(vex_map "$c") -j $jobs -L $list"
  hyperfine -N --runs "$runs" --warmup 1 --export-json "$work/$c.modes.json" \
    "$base" "$base -r" "$base -s" >/dev/null 2>&1
  read -r t_d t_r t_s < <(medians "$work/$c.modes.json")
  printf '%-7s %8ss %8ss %8ss %7s %7s\n' "$c" "$t_d" "$t_r" "$t_s" "$(ratio "$t_r" "$t_d")" \
    "$(ratio "$t_s" "$t_d")"
  unset VDEFSDBPATH
done

# --- 3. scaling on the kernel --------------------------------------------------------
echo
cd "$corpus_kernel"
hyperfine -N --runs "$runs" --warmup 1 --export-json "$work/scaling.json" \
  "$vexscan -j 1 -L $work/kernel.list" "$vexscan -j 2 -L $work/kernel.list" \
  "$vexscan -j 4 -L $work/kernel.list" "$vexscan -j 8 -L $work/kernel.list" >/dev/null 2>&1
read -r s1 s2 s4 s8 < <(medians "$work/scaling.json")
printf 'kernel scaling: -j 1 %ss, -j 2 %ss (%s), -j 4 %ss (%s), -j 8 %ss (%s)\n' "$s1" "$s2" \
  "$(ratio "$s1" "$s2")" "$s4" "$(ratio "$s1" "$s4")" "$s8" "$(ratio "$s1" "$s8")"

# --- 4. memory -----------------------------------------------------------------------
echo
printf '%-7s %-8s %12s %12s %12s\n' corpus mode largest-KB sum-RSS-KB sum-PSS-KB
for c in kernel jdk cpp; do
  cd "$(dir_of "$c")"
  for mode in "" -r -s; do
    # shellcheck disable=SC2046,SC2086
    set -- "$vexscan" $(vex_map "$c") $mode -j "$jobs" -L "$work/$c.list"
    export VDEFSDBPATH=$work/$c.db
    read -r rss pss < <(tree_peak "$@")
    printf '%-7s %-8s %12d %12d %12d\n' "$c" "${mode:-default}" "$(peak_kb "$@")" "$rss" "$pss"
    unset VDEFSDBPATH
  done
done
echo "(medians of $runs runs; output to /dev/null; sums sampled every 10 ms)"
