#!/usr/bin/env bash
# Complete answers on real C: glibc 2.36's function definitions, and the
# questions a newcomer to glibc asks first.
#   1. Truth: the GNU-style function definitions of the .c files
#      (bench/c_rules.py gnu-defs: a name at column 0 followed by '(', a '{'
#      alone at column 0 within 12 lines with no ';' before it, the line
#      before the name not blank). Recall of vex (an index made by `vex
#      index`, its definitions of type function from `vex def --json -p ''`),
#      of `vexscan --modern` alone, of ctags (--kinds-C=f) and of cscope
#      (cscope -bk, then one regex query `cscope -d -L -1 '.*'`). A truth
#      definition is found when the program reports its name at its file and
#      at the line of the name (for cscope, whose regex answer names no
#      symbol: a definition at that file and line whose text holds the name).
#      The misses of each are grouped by the first word of the nearest
#      non-blank line above the return type: what a scanner took for the
#      head of the definition (libc_hidden_def, weak_alias...).
#   2. The newcomer table: `vex def` of 14 names and `vex ref puts`, each
#      judged right or wrong, side by side with cscope -1 / -3 and ctags.
#      The right answer comes from the sources (bench/c_rules.py defs): every
#      function body, #define, struct/union/enum body, typedef and assembler
#      entry or label of the name must be listed; an alias line (weak_alias
#      (x, NAME)) may be; a prototype may be only when typed "prototype";
#      nothing else may. So `vex def malloc` must list the definitions named
#      malloc (hurd, memusage, the test interposers...) and may list
#      strong_alias (__libc_malloc, malloc); __libc_malloc itself has another
#      name. elf_machine_rela has 24 definitions. `vex ref puts` (puts is only
#      an alias in glibc) must list every line of C code that calls puts
#      (c_rules.py calls) and no line without the word.
# Goals: vex's recall at least 99.5 % (ctags misses 5.8 %, cscope 1.1 %),
# every row of the table right.
#   bash bench/glibc_recall.sh [build-dir]
# VEX_KEEP=DIR keeps the misses and the table's details there; JOBS (default
# 4) is vex index's -j. Takes about a minute; needs ctags, cscope and python3.
# The corpus comes from bench/prepare_corpora.sh.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
bench_setup glibc_recall.sh ctags cscope python3
rules=$here/c_rules.py

# Hard links: the index files land in the copy, never in the corpus.
tree=$work/tree
mkdir -p "$tree"
(cd "$corpus_glibc" && find . -type f -print0 | xargs -0 cp --parents -l -t "$tree")
cd "$tree"
listing . -name '*.c' >"$work/c.list"
listing . -name '*.c' -o -name '*.h' >"$work/ch.list"
listing . -name '*.c' -o -name '*.h' -o -name '*.S' -o -name '*.s' >"$work/src.list"
echo "glibc: $corpus_glibc, $(wc -l <"$work/c.list") .c files, $(wc -l <"$work/src.list") C and assembler files"

# --- 1. recall ------------------------------------------------------------------
python3 "$rules" gnu-defs <"$work/c.list" >"$work/truth.tsv"

"$build/vex" index -q -j "${JOBS:-4}" .
"$build/vex" def --json -p '' >"$work/vex.json"
if ! grep -q '"type":' "$work/vex.json"; then
  echo "note: this vex writes no \"type\" in def --json: every definition of vex counted"
fi
python3 -c '
import json, sys
for line in sys.stdin:
    r = json.loads(line)
    if r.get("type", "function") == "function":
        print("%s\t%s\t%d" % (r["name"], r["path"], r["line"]))' <"$work/vex.json" >"$work/vex.tsv"

xargs -a "$work/c.list" "$build/vexscan" --modern 2>/dev/null |
  awk -v OFS='\t' '{ print $1, $3, $2 }' >"$work/vexscan.tsv"

mapfile -t ctags_cmd < <(ctags_for kernel-c)
xargs -a "$work/c.list" "${ctags_cmd[@]}" "--_xformat=%N	%F	%n" 2>/dev/null >"$work/ctags.tsv"

cscope -bk -i "$work/ch.list"
# file, '.*' (the pattern, not the name), line, text
cscope -d -L -1 '.*' >"$work/cscope.txt"

python3 - "$work" "${VEX_KEEP:-}" <<'EOF'
import collections, re, sys
work, keep = sys.argv[1:]
truth = [l.rstrip("\n").split("\t") for l in open(work + "/truth.tsv", encoding="latin-1")]

def keys(path):
    out = set()
    for line in open(path, encoding="latin-1"):
        p = line.rstrip("\n").split("\t")
        if len(p) >= 3 and p[2].isdigit():
            out.add((p[0], p[1], int(p[2])))
    return out

cscope = collections.defaultdict(list)
for line in open(work + "/cscope.txt", encoding="latin-1"):
    p = line.rstrip("\n").split(" ", 3)
    if len(p) == 4 and p[2].isdigit():
        cscope[(p[0], int(p[2]))].append(p[3])

def in_cscope(name, path, line):
    return any(re.search(r"(?<![A-Za-z0-9_])" + re.escape(name) + r"(?![A-Za-z0-9_])", t)
               for t in cscope.get((path, line), ()))

tools = [("vex", keys(work + "/vex.tsv")), ("vexscan --modern", keys(work + "/vexscan.tsv")),
         ("ctags", keys(work + "/ctags.tsv")), ("cscope", None)]
print("truth: %d GNU-style function definitions; found = name, file and line of the name" % len(truth))
print("%-18s %8s %8s %8s" % ("", "found", "recall", "missed"))
misses = {}
for tool, found in tools:
    missed = []
    for name, path, line, cause in truth:
        hit = in_cscope(name, path, int(line)) if found is None else (name, path, int(line)) in found
        if not hit:
            missed.append((name, path, line, cause))
    misses[tool] = missed
    n = len(truth) - len(missed)
    print("%-18s %8d %7.2f%% %8d" % (tool, n, 100.0 * n / len(truth), len(missed)))
print("goal: vex at least 99.50%")
for tool, missed in misses.items():
    causes = collections.Counter(m[3] for m in missed)
    example = {}
    for m in missed:
        example.setdefault(m[3], "%s %s:%s" % (m[0], m[1], m[2]))
    print("misses of %s by the line above the definition (top 8 of %d kinds):" % (tool, len(causes)))
    for cause, n in causes.most_common(8):
        print("  %6d  %-24s e.g. %s" % (n, cause, example[cause]))
    if keep:
        with open("%s/missed.%s" % (keep, tool.split()[0]), "w") as f:
            for m in missed:
                f.write("\t".join(m) + "\n")
EOF

# --- 2. the newcomer table ----------------------------------------------------------
mapfile -t ctags_all < <(ctags_for kernel-c)
xargs -a "$work/src.list" "${ctags_all[@]}" --kinds-C=defgstuv "--_xformat=%N	%F	%n" 2>/dev/null \
  >"$work/ctags.all.tsv"
names=(malloc memcpy strlen _int_malloc sysmalloc ALIGN_UP MALLOC_ALIGNMENT malloc_state link_map
  elf_machine_rela __mpn_add_n qsort _dl_exception_create_format __libc_fatal)
: >"$work/rows"
for n in "${names[@]}" puts; do
  q=def
  [ "$n" = puts ] && q=ref
  xargs -a "$work/src.list" grep -lw -- "$n" >"$work/files.$n" || true
  if [ "$q" = def ]; then
    python3 "$rules" defs "$n" <"$work/files.$n" >"$work/oracle.$n"
    cscope -d -L -1 "$n" >"$work/cscope.$n" || true
  else
    python3 "$rules" defs "$n" <"$work/files.$n" >"$work/oracle.$n"
    python3 "$rules" calls "$n" <"$work/files.$n" >"$work/calls.$n"
    cscope -d -L -3 "$n" >"$work/cscope.$n" || true
  fi
  st=0
  "$build/vex" "$q" --json "$n" >"$work/vex.$n" 2>"$work/vex.err" || st=$?
  [ "$st" -le 1 ] || { echo "vex $q $n: status $st: $(head -n 1 "$work/vex.err")" >&2; exit 2; }
  echo "$q $n" >>"$work/rows"
done
python3 - "$work" "${VEX_KEEP:-}" <<'EOF'
import json, re, sys
work, keep = sys.argv[1:]
ctags = {}
for line in open(work + "/ctags.all.tsv", encoding="latin-1"):
    p = line.rstrip("\n").split("\t")
    if len(p) == 3 and p[2].isdigit():
        ctags.setdefault(p[0], set()).add((p[1], int(p[2])))
REQUIRED = {"function", "macro", "tag", "typedef", "entry"}
details = []

def judge(q, n, got, typed):
    """got: {(path, line): type or None}. Returns (verdict, missing, bad)."""
    oracle = {}
    for line in open("%s/oracle.%s" % (work, n), encoding="latin-1"):
        p, l, cls = line.rstrip("\n").split("\t")
        oracle[(p, int(l))] = cls
    if q == "def":
        need = {k for k, c in oracle.items() if c in REQUIRED}
        bad = set()
        for k, t in got.items():
            cls = oracle.get(k)
            if cls in REQUIRED or cls == "alias":
                continue
            if cls == "prototype" and typed and t == "prototype":
                continue
            bad.add(k)
    else:
        need = set()
        for line in open("%s/calls.%s" % (work, n), encoding="latin-1"):
            p, l = line.rstrip("\n").split("\t")
            need.add((p, int(l)))
        word = re.compile(r"(?<![A-Za-z0-9_])" + re.escape(n) + r"(?![A-Za-z0-9_])")
        bad = set()
        for (p, l) in got:
            try:
                text = open(p, encoding="latin-1").read().split("\n")[l - 1]
            except (OSError, IndexError):
                text = ""
            if not word.search(text):
                bad.add((p, l))
    missing = need - set(got)
    return ("right" if not missing and not bad else "wrong"), need, missing, bad

rows = [l.split() for l in open(work + "/rows")]
print("%-42s | %-22s | %-22s | %-22s" % ("query (lines a right answer must list)",
      "vex  found/need bad", "cscope found/need bad", "ctags found/need bad"))
right = 0
for q, n in rows:
    vex = {}
    typed = False
    for line in open("%s/vex.%s" % (work, n), encoding="latin-1"):
        r = json.loads(line)
        if "type" in r:
            typed = True
        vex[(r["path"], r["line"])] = r.get("type")
    cs = {}
    for line in open("%s/cscope.%s" % (work, n), encoding="latin-1"):
        p = line.split(" ", 3)
        if len(p) >= 3 and p[2].isdigit():
            cs[(p[0], int(p[2]))] = None
    cells = []
    for tool, got, t in (("vex", vex, typed), ("cscope", cs, False),
                         ("ctags", {k: None for k in ctags.get(n, ())}, False)):
        if tool == "ctags" and q == "ref":
            cells.append("%-22s" % "-")
            continue
        verdict, need, missing, bad = judge(q, n, got, t)
        if tool == "vex":
            right += verdict == "right"
            label = "vex %s %s" % (q, n)
            need_n = len(need)
        cells.append("%-5s %4d/%-4d %4d" % (verdict, len(need) - len(missing), len(need), len(bad)))
        details.append(("%s, %s: %s; missing %d, wrong %d" % (label, tool, verdict, len(missing), len(bad)),
                        ["  missing %s:%d" % k for k in sorted(missing)] +
                        ["  wrong   %s:%d" % k for k in sorted(bad)]))
    print("%-42s | %s | %s | %s" % ("%s (%d)" % (label, need_n), *cells))
print("rows right (vex): %d of %d; goal: every row" % (right, len(rows)))
if keep:
    with open(keep + "/table.txt", "w") as f:
        for head, lines in details:
            f.write("\n".join([head] + lines) + "\n")
print("why vex's wrong answers are wrong (at most 4 lines each; VEX_KEEP=DIR writes all):")
for head, lines in details:
    if head.startswith("vex ") and ", vex: wrong" in head:
        print("\n".join([head] + lines[:4]))
EOF
