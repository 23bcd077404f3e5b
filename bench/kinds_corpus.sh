#!/usr/bin/env bash
# vex's definitions by kind against Universal Ctags:
#   1. the kernel's .c and .h files, indexed by `vex index`: the share of
#      ctags' C functions (--kinds-C=f) that vex reports as definitions of
#      type function, and of ctags' structs, enums, typedefs and macros
#      (s, g, t, d) that vex reports with type struct, enum, typedef, macro.
#      A ctags tag is found when vex reports that kind in the same file at
#      the same line, or in the same file with the same name; the share at
#      the same name, file and line is shown beside it. Goals: functions at
#      least 99.8 %, each other kind at least 99 % of the named ones (an
#      anonymous aggregate, "__anon..." in ctags, names nothing one can ask
#      for; the share of all is shown too). Then `vex def -k X`
#      for each of these kinds must give exactly the records of its type.
#   2. the JDK and the C++ corpus: the comparisons of bench/java_corpus.sh
#      and bench/cpp_corpus.sh with --modern (their part with ctags alone),
#      against the figures of the build this round started from.
#   bash bench/kinds_corpus.sh [build-dir]
# A vex whose `def --json` writes no "type" has its functions measured by
# all its definitions and no other kind; one without `def -k` is named so
# (the status is then 3). Takes about 5 minutes; needs ctags, hyperfine and python3.
# Corpora come from bench/prepare_corpora.sh.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
bench_setup kinds_corpus.sh ctags hyperfine python3
jobs=${JOBS:-4}
# Today's figures: share of ctags' tags found, in percent (the "found"
# figures of java_corpus.sh and of cpp_corpus.sh with --modern).
base_java=${BASE_JAVA:-89.9}
base_cpp=${BASE_CPP:-87.9}
status=0

# --- 1. the kernel ---------------------------------------------------------------
tree=$work/tree
mkdir -p "$tree"
(cd "$corpus_kernel" && find . -type f -name '*.[ch]' -print0 | xargs -0 cp --parents -l -t "$tree")
cd "$tree"
listing . -name '*.c' -o -name '*.h' >"$work/ch.list"
echo "kernel: $(wc -l <"$work/ch.list") .c and .h files"
"$build/vex" index -q -j "$jobs" .
"$build/vex" def --json -p '' >"$work/vex.json"
mapfile -t ctags_cmd < <(ctags_for kernel-c)
xargs -a "$work/ch.list" "${ctags_cmd[@]}" --kinds-C=fsgtd "--_xformat=%N	%F	%n	%K" 2>/dev/null \
  >"$work/ctags.tsv"
python3 - "$work" <<'EOF' || status=$?
import collections, json, sys
work = sys.argv[1]
KINDS = [("function", "function", 99.8), ("struct", "struct", 99.0), ("enum", "enum", 99.0),
         ("typedef", "typedef", 99.0), ("macro", "macro", 99.0)]
typed = False
vex = collections.defaultdict(list)
for line in open(work + "/vex.json", encoding="latin-1"):
    r = json.loads(line)
    if "type" in r:
        typed = True
    vex[r.get("type")].append((r["name"], r["path"], r["line"]))
ctags = collections.defaultdict(list)
for line in open(work + "/ctags.tsv", encoding="latin-1"):
    p = line.rstrip("\n").split("\t")
    if len(p) == 4 and p[2].isdigit():
        ctags[p[3]].append((p[0], p[1], int(p[2])))
if not typed:
    print("vex def --json writes no \"type\" in this build: its functions are all its definitions;"
          " struct, enum, typedef and macro need the type")
# A tag ctags makes up for an anonymous struct, union or enum ("__anon...")
# names nothing a user can ask for: the goal is judged on the named ones.
print("%-9s %8s %8s %8s %9s %8s %9s %6s" % ("kind", "ctags", "vex", "found", "found%", "exact%",
                                            "named%", "goal"))
short = 0
for ctags_kind, vex_type, goal in KINDS:
    if typed:
        mine = vex.get(vex_type, [])
    elif vex_type == "function":
        mine = [t for ts in vex.values() for t in ts]
    else:
        print("%-9s %8d %8s %8s %9s %8s %5.1f%%  (needs \"type\")" %
              (ctags_kind, len(ctags[ctags_kind]), "-", "-", "-", "-", goal))
        continue
    exact = set(mine)
    at_line = {(p, l) for _, p, l in mine}
    by_name = {(n, p) for n, p, _ in mine}
    tags = ctags[ctags_kind]
    found = sum(1 for n, p, l in tags if (p, l) in at_line or (n, p) in by_name)
    hit = sum(1 for t in tags if t in exact)
    share = 100.0 * found / len(tags) if tags else 100.0
    named = [t for t in tags if not t[0].startswith("__anon")]
    named_found = sum(1 for n, p, l in named if (p, l) in at_line or (n, p) in by_name)
    named_share = 100.0 * named_found / len(named) if named else 100.0
    short += named_share < goal
    print("%-9s %8d %8d %8d %8.2f%% %7.2f%% %8.2f%% %5.1f%%%s" % (
        ctags_kind, len(tags), len(mine), found, share, 100.0 * hit / len(tags) if tags else 100.0,
        named_share, goal, "" if named_share >= goal else "  (short)"))
    missed = [t for t in named if not ((t[1], t[2]) in at_line or (t[0], t[1]) in by_name)]
    for n, p, l in missed[:3]:
        print("          missed: %s %s:%d" % (n, p, l))
sys.exit(3 if not typed else 0)
EOF

# -k KINDS chooses by the same types as "type" in --json.
for k in f:function s:struct g:enum t:typedef d:macro; do
  st=0
  "$build/vex" def -k "${k%%:*}" -p '' --json >"$work/k.json" 2>"$work/k.err" || st=$?
  if [ "$st" = 2 ]; then
    echo "vex def -k ${k%%:*}: lacking ($(head -n 1 "$work/k.err"))"
    status=3
    break
  fi
  all=$(grep -c "\"type\":\"${k#*:}\"" "$work/vex.json" || true)
  own=$(grep -c "\"type\":\"${k#*:}\"" "$work/k.json" || true)
  printf 'vex def -k %s: %d records, all of type %s: %s\n' "${k%%:*}" "$(wc -l <"$work/k.json")" \
    "${k#*:}" "$([ "$own" = "$(wc -l <"$work/k.json")" ] && [ "$own" = "$all" ] && echo yes ||
      echo "NO ($own of them; $all in def -p '')")"
done

# --- 2. JDK and C++ ----------------------------------------------------------------
cd "$here/.."
share() {  # script label: the share of ctags' tags found, from the script's output
  AGREEMENT_ONLY=1 bash "bench/$1" "$build" 1 --modern >"$work/$1.out" 2>&1 ||
    { cat "$work/$1.out" >&2; exit 2; }
  sed -n "s/^ *$2.*(\([0-9.]*\)%).*/\1/p" "$work/$1.out" | head -n 1
}
java=$(share java_corpus.sh "found")
cpp=$(share cpp_corpus.sh "ctags C++ functions")
printf '%-30s %8s %10s\n' "" found before
printf '%-30s %7s%% %9s%%  %s\n' "JDK classes and methods" "$java" "$base_java" \
  "$(awk -v a="$java" -v b="$base_java" 'BEGIN { print (a + 0 >= b + 0 ? "no worse" : "WORSE") }')"
printf '%-30s %7s%% %9s%%  %s\n' "C++ functions" "$cpp" "$base_cpp" \
  "$(awk -v a="$cpp" -v b="$base_cpp" 'BEGIN { print (a + 0 >= b + 0 ? "no worse" : "WORSE") }')"
exit "$status"
