#!/usr/bin/env bash
# vex side by side with cscope -bqk and ctags -R on the kernel's .c, .h, .S
# and .y files (the same files for all), medians of hyperfine runs:
#   - full index with -j 1, 2, 4, 8 (scaling); peak RSS and index size
#     (VDEFS, .vex/ and any other database vex writes) against cscope -bqk's
#     (time, RSS, cscope.out and its inverted index) and ctags -R's;
#   - vex update after 1 file touched, after 1 file edited (a definition
#     added), after 100 files touched (cscope -bqk again after 1 and 100);
#   - vexdb -K NAME on the kernel's VDEFS against the library's own lookup
#     (a small C program over <db_185.h>, built here with cc, that opens the
#     file and gets one key) and against a VDEFS 10 times smaller; vexscan
#     -r of one 1,151-line file against its definitions scan;
#   - vex ref of kfree, mutex_lock, kmalloc, printk, spin_lock against
#     cscope -d -L -3 of each; the median of vex def and vex ref over 100
#     random defined names (seeded), against cscope -d -L -1 and -3;
#   - vex callees and vex callers --depth 3 of kmalloc and schedule.
# A command this vex lacks (callers, callees) is named in its row.
#   bash bench/vex_bench.sh [build-dir]
# Environment: JOBS (default 4: the -j of every other row), RUNS (default
# 3: hyperfine runs of each index and update command; queries take 10),
# SCALING_JOBS (default "1 2 4 8"), SCALING=0 to skip the scaling rows,
# PARTS (default "index update key queries": the sections to measure; the
# index and cscope's are built once whatever the choice),
# NO_CSCOPE=1 to skip cscope, VEX_BENCH_DIR (scratch on the corpus's file
# system, default /var/tmp/vexbench.PID), SEED (default 1), REF_FILE (the
# file of the vexscan -r row; default the first 1,151-line .c file).
# Takes about 45 minutes on a loaded machine (cscope -bqk: 140 s and 6 GB,
# run once for the index and once after each of the two touches);
# needs hyperfine, cc and the Berkeley DB headers (libdb5.3-dev), cscope,
# ctags, db5.3-util, python3 and GNU time. The corpus comes from
# bench/prepare_corpora.sh.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
vex=$build/vex
source "$(dirname "$0")/lib.sh"
bench_setup vex_bench.sh hyperfine cc ctags db5.3_dump db5.3_load python3
[ -n "${NO_CSCOPE:-}" ] || command -v cscope >/dev/null ||
  { echo "vex_bench.sh: cscope is needed (or NO_CSCOPE=1)" >&2; exit 2; }
jobs=${JOBS:-4}
runs=${RUNS:-3}
scratch=${VEX_BENCH_DIR:-/var/tmp/vexbench.$$}
mkdir -p "$scratch"
trap 'rm -rf "$work" "$scratch"' EXIT
cscope_on() { [ -z "${NO_CSCOPE:-}" ]; }
part() { case " ${PARTS:-index update key queries} " in *" $1 "*) ;; *) return 1 ;; esac; }

# Hard links: no copy of the bytes. Files the benchmark changes are copied
# first, so that the corpus itself is never changed.
tree=$scratch/tree
mkdir -p "$tree"
(cd "$corpus_kernel" && find . -type f -name '*.[chyS]' -print0 | xargs -0 cp --parents -l -t "$tree")
cd "$tree"
listing . -name '*.[chyS]' >"$work/list"
files=$(wc -l <"$work/list")
awk 'NR % 500 == 1 && n < 100 { print; n++ }' "$work/list" >"$work/touch100"
edited=$(grep -m 1 '\.c$' "$work/touch100")
while read -r f; do cp "$f" "$f.tmp" && mv "$f.tmp" "$f"; done <"$work/touch100"

# "SECONDS MAXRSS_KB" of one run of a command, its output thrown away.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
    { cat "$work/err" >&2; return 1; }
  cat "$work/time"
}
# The medians of a hyperfine run, in milliseconds: hf NAME [OPTIONS] COMMAND...
hf_ms() {
  local name=$1
  shift
  hyperfine --style none --export-json "$work/$name.json" "$@" >/dev/null 2>"$work/hf.err" ||
    { cat "$work/hf.err" >&2; return 1; }
  medians "$work/$name.json" %.6f | awk '{ for (i = 1; i <= NF; i++) printf "%.2f%s", 1000 * $i, i < NF ? " " : "\n" }'
}
s_of() { awk -v ms="$1" 'BEGIN { printf "%.2fs", ms / 1000 }'; }
size_mb() {  # the files and directories of those given that exist
  local f have=()
  for f in "$@"; do [ ! -e "$f" ] || have+=("$f"); done
  [ ${#have[@]} -gt 0 ] || { echo -; return; }
  du -cb "${have[@]}" | tail -n 1 | awk '{ printf "%.0fMB", $1 / 1e6 }'
}
mb_of_kb() { awk -v kb="$1" 'BEGIN { printf "%.0fMB", kb / 1024 }'; }
# The first line of what a vex command says when it fails with status 2: a
# command or option this build lacks; empty when it runs.
lacks() {
  local st=0
  "$vex" "$@" >/dev/null 2>"$work/lacks" || st=$?
  [ "$st" -ne 2 ] || { head -n 1 "$work/lacks"; [ -s "$work/lacks" ] || echo "status 2"; }
}
row() { printf '%-34s %14s %14s %14s\n' "$@"; }

echo "corpus: $corpus_kernel, $files files," \
  "$(tr '\n' '\0' <"$work/list" | du -cb --files0-from=- | tail -n 1 | awk '{ printf "%.0f MB", $1 / 1e6 }');" \
  "vex -j $jobs; medians of $runs runs (of 10 for queries, of 30 for one key and one file)"
xargs -a "$work/list" cat >/dev/null  # warm the page cache

# --- full index -------------------------------------------------------------------
row "" vex cscope "ctags -R"
read -r v_time v_rss < <(measure "$vex" index -q -j "$jobs" .)
v_size=$(size_mb VDEFS VREFS VSYMS .vex)
c_time=- c_rss=- c_size=-
if cscope_on; then
  read -r c_time c_rss < <(measure cscope -bqk -i "$work/list")
  c_size=$(size_mb cscope.out cscope.in.out cscope.po.out)
  c_time=${c_time}s c_rss=$(mb_of_kb "$c_rss")
fi
if part index; then
  read -r t_time t_rss < <(measure ctags -R -f "$scratch/tags" .)
  t_size=$(size_mb "$scratch/tags")
  # One hyperfine run for every -j: the scaling rows and the -j JOBS row.
  levels=("$jobs")
  [ "${SCALING:-1}" = 0 ] || read -r -a levels <<<"${SCALING_JOBS:-1 2 4 8}"
  case " ${levels[*]} " in *" $jobs "*) ;; *) levels+=("$jobs") ;; esac
  cmds=()
  for j in "${levels[@]}"; do cmds+=("$vex index --full -q -j $j"); done
  read -r -a ms < <(hf_ms index --runs "$runs" "${cmds[@]}")
  for i in "${!levels[@]}"; do
    if [ "${levels[i]}" = "$jobs" ]; then
      row "full index -j $jobs" "$(s_of "${ms[i]}")" "$c_time" "${t_time}s"
    fi
  done
  row "  (first index, one run)" "${v_time}s" "" ""
  row "peak RSS" "$(mb_of_kb "$v_rss")" "$c_rss" "$(mb_of_kb "$t_rss")"
  row "index size" "$v_size" "$c_size" "$t_size"
  if [ "${SCALING:-1}" != 0 ]; then
    for i in "${!levels[@]}"; do
      row "full index -j ${levels[i]}" "$(s_of "${ms[i]}")" "" "$(ratio "${ms[0]}" "${ms[i]}" 2) of -j ${levels[0]}"
    done
  fi
else
  row "index -j $jobs (one run)" "${v_time}s" "$c_time" ""
fi

# --- update -----------------------------------------------------------------------------
if part update; then
  cat >"$work/edit.sh" <<EOF
# A new definition at the end of the file, another name each time.
n=\$(cat "$work/edits" 2>/dev/null || echo 0)
echo \$((n + 1)) >"$work/edits"
printf 'int vex_bench_added_%d(void)\n{\n\treturn %d;\n}\n' "\$n" "\$n" >>"$edited"
EOF
  read -r u1 ue u100 < <(hf_ms update --runs "$runs" \
    --prepare "touch $(head -n 1 "$work/touch100")" "$vex update -q -j $jobs" \
    --prepare "bash $work/edit.sh" "$vex update -q -j $jobs" \
    --prepare "xargs -a $work/touch100 touch" "$vex update -q -j $jobs")
  for n in 1 100; do
    cu=-
    if cscope_on; then
      # cscope compares whole seconds: the touched files get a time past the
      # index's, or it would skip a file changed in the second it was built.
      later=$(($(date +%s) + 2))
      head -n "$n" "$work/touch100" | xargs touch -d "@$later"
      read -r cu _ < <(measure cscope -bqk -i "$work/list")
      cu=${cu}s
    fi
    if [ "$n" = 1 ]; then
      row "update, 1 file touched" "$(s_of "$u1")" "$cu" ""
      row "update, 1 file edited (a def)" "$(s_of "$ue")" "" ""
    else
      row "update, 100 files touched" "$(s_of "$u100")" "$cu" ""
    fi
  done
fi
"$vex" update -q -j "$jobs"

# --- one key ----------------------------------------------------------------------------
if part key; then
  cat >"$work/dbget.c" <<'EOF'
/* Opens a btree file with the library's 1.85 interface and gets one key:
   what a lookup costs without anything around it. */
#include <db_185.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  DB *db = dbopen(argv[1], O_RDONLY, 0, DB_BTREE, NULL);
  if (!db) return 2;
  DBT key = {argv[2], strlen(argv[2]) + 1}, data;
  int st = db->get(db, &key, &data, 0);
  if (st == 0) printf("%.*s\n", (int)data.size, (const char *)data.data);
  db->close(db);
  return st == 0 ? 0 : 1;
}
EOF
  cc -O2 -o "$work/dbget" "$work/dbget.c" -ldb
  key=mutex_lock
  "$work/dbget" VDEFS "$key" >/dev/null || { echo "vex_bench.sh: $key is not in VDEFS" >&2; exit 1; }
  # Every 10th record and all of the key's, loaded as the library writes them.
  mkdir -p "$work/small"
  db5.3_dump VDEFS | python3 -c '
import sys
key = " " + sys.argv[1].encode().hex() + "00"
lines = sys.stdin.read().split("\n")
body = lines.index("HEADER=END") + 1
end = lines.index("DATA=END")
out = lines[:body]
for i, k in enumerate(range(body, end, 2)):
    if i % 10 == 0 or lines[k] == key:
        out += lines[k:k + 2]
sys.stdout.write("\n".join(out + ["DATA=END"]) + "\n")' "$key" | db5.3_load "$work/small/VDEFS"
  read -r k_big k_lib k_small < <(hf_ms dbk -N --warmup 3 --runs 30 \
    "$build/vexdb -K $key VDEFS" "$work/dbget VDEFS $key" "$build/vexdb -K $key $work/small/VDEFS")
  echo
  row "" "kernel VDEFS" "db_185 get" "VDEFS / 10"
  row "vexdb -K $key (ms)" "$k_big" "$k_lib" "$k_small"
  row "  VDEFS size" "$(size_mb VDEFS)" "" "$(size_mb "$work/small/VDEFS")"
  # awk reads to the end: no wc dies of a closed pipe.
  ref_file=${REF_FILE:-$(xargs -a "$work/list" wc -l | awk '$1 == 1151 && $2 ~ /\.c$/ && !f { f = $2 } END { print f }')}
  if [ -n "$ref_file" ]; then
    read -r r_ref r_def < <(hf_ms scan -N --warmup 3 --runs 30 \
      "env VDEFSDBPATH=$tree $build/vexscan -r $ref_file" "$build/vexscan $ref_file")
    row "" "-r" "definitions" ""
    row "vexscan, $(wc -l <"$ref_file") lines (ms)" "$r_ref" "$r_def" "$(ratio "$r_ref" "$r_def")"
    echo "  ($ref_file)"
  fi
fi

# --- queries ----------------------------------------------------------------------------
part queries || exit 0
echo
row "" "vex (ms)" "cscope (ms)" "cscope/vex"
for n in kfree mutex_lock kmalloc printk spin_lock; do
  cmds=("$vex ref $n")
  cscope_on && cmds+=("cscope -d -L -3 $n")
  read -r a b < <(hf_ms "ref_$n" -N -i --warmup 1 --runs 10 "${cmds[@]}")
  row "ref $n / -3 $n" "$a" "${b:--}" "$([ -n "${b:-}" ] && ratio "$b" "$a" 2)"
done
# Per-query wall time, a fresh process each: milliseconds, one a line.
per_query_ms() {  # command words before the name; names on stdin
  local name t0 t1
  while read -r name; do
    t0=$(date +%s%N)
    "$@" "$name" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", (b - a) / 1e6 }'
  done
}
"$build/vexdb" -L VDEFS | shuf -n 100 --random-source=<(yes "${SEED:-1}") >"$work/names"
vd=$(per_query_ms "$vex" def <"$work/names" | median %.2f)
vr=$(per_query_ms "$vex" ref <"$work/names" | median %.2f)
cd1=- cd3=-
if cscope_on; then
  cd1=$(per_query_ms cscope -d -L -1 <"$work/names" | median %.2f)
  cd3=$(per_query_ms cscope -d -L -3 <"$work/names" | median %.2f)
fi
row "def / -1, median of 100 names" "$vd" "$cd1" "$([ "$cd1" != - ] && ratio "$cd1" "$vd" 2)"
row "ref / -3, median of 100 names" "$vr" "$cd3" "$([ "$cd3" != - ] && ratio "$cd3" "$vr" 2)"

for q in "callees" "callers --depth 3"; do
  for n in kmalloc schedule; do
    # shellcheck disable=SC2086  # q is a command and its options
    why=$(lacks $q "$n")
    if [ -n "$why" ]; then
      row "$q $n" "lacking" "" ""
      echo "  (vex $q $n: $why)"
      continue
    fi
    row "$q $n" "$(hf_ms "q" -N -i --warmup 1 --runs 10 "$vex $q $n")" "" ""
  done
done
