#!/usr/bin/env bash
# The caller of each reference, vex against cscope, on glibc 2.36: for every
# reference of malloc, memcpy, strlen, free, printf and __libc_fatal that
# both report at the same file and line (`vex ref NAME --json`: path, line,
# caller; `cscope -d -L -3 NAME`: file, function, line), whether they name
# the same caller (no caller in vex and <global> in cscope agree: file
# level). Prints per name the counts of agreement and disagreement and of
# the lines only one of them reports; the lines where vex gives no caller,
# with what cscope says there; and writes 20 disagreements drawn at random
# (seeded) with the lines around each to a file for a person to judge.
# Goal the reviewer checks: vex right in at least 19 of the 20, and no
# caller at all for lines at file level.
#   bash bench/callers_glibc.sh [build-dir]
# SEED (default 1) draws the sample; REVIEW (default
# /var/tmp/callers_glibc.review.txt) is the file it goes to; JOBS (default 4)
# is vex index's -j. Takes about 10 seconds; needs cscope and python3. The
# corpus comes from bench/prepare_corpora.sh.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
bench_setup callers_glibc.sh cscope python3
review=${REVIEW:-/var/tmp/callers_glibc.review.txt}
names=(malloc memcpy strlen free printf __libc_fatal)

# Hard links: the index files land in the copy, never in the corpus.
tree=$work/tree
mkdir -p "$tree"
(cd "$corpus_glibc" && find . -type f -print0 | xargs -0 cp --parents -l -t "$tree")
cd "$tree"
listing . -name '*.c' -o -name '*.h' >"$work/ch.list"
"$build/vex" index -q -j "${JOBS:-4}" .
cscope -bk -i "$work/ch.list"
for n in "${names[@]}"; do
  st=0
  "$build/vex" ref --json "$n" >"$work/vex.$n" 2>"$work/err" || st=$?
  [ "$st" -le 1 ] || { echo "vex ref $n: status $st: $(head -n 1 "$work/err")" >&2; exit 2; }
  cscope -d -L -3 "$n" >"$work/cscope.$n"
done

python3 - "$here" "$work" "$review" "${SEED:-1}" "${names[@]}" <<'EOF'
import collections, json, random, re, sys
sys.path.insert(0, sys.argv[1])
from c_rules import blank_comments
work, review, seed, names = sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5:]
GLOBAL = "<global>"
head_re = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*\s*\(|^[A-Za-z_].*[\s*][A-Za-z_][A-Za-z0-9_]*\s*\([^;]*$")
lines_of = {}

def source(path):
    if path not in lines_of:
        try:
            lines_of[path] = open(path, encoding="latin-1").read().split("\n")
        except OSError:
            lines_of[path] = []
    return lines_of[path]

depth_of = {}

def at_file_level(path, line):
    """True when the line starts and ends outside every brace and is no
    directive or continued line (a rough test: #if branches can unbalance
    the braces of a file)."""
    if path not in depth_of:
        try:
            code = blank_comments(open(path, "rb").read()).decode("latin-1").split("\n")
        except OSError:
            code = []
        depth, at = 0, []
        for text in code:
            start = depth
            depth += text.count("{") - text.count("}")
            at.append((start, depth))
        depth_of[path] = (code, at)
    code, at = depth_of[path]
    if line > len(code) or at[line - 1] != (0, 0):
        return False
    prev = code[line - 2] if line > 1 else ""
    return not code[line - 1].lstrip().startswith("#") and not prev.rstrip().endswith("\\")

def context(path, line, around=5):
    src = source(path)
    out = []
    # The nearest line above that opens a definition, for orientation.
    for k in range(line - 2, -1, -1):
        if head_re.match(src[k]) and not src[k].rstrip().endswith(";"):
            if k < line - 1 - around:
                out.append("  %6d  %s" % (k + 1, src[k]))
                out.append("     ...")
            break
    for k in range(max(0, line - 1 - around), min(len(src), line + around)):
        out.append("%s %6d  %s" % (">" if k == line - 1 else " ", k + 1, src[k]))
    return out

print("%-14s %7s %7s %7s %9s %9s %10s %11s" % ("name", "vex", "cscope", "both", "agree", "disagree",
      "vex-only", "cscope-only"))
disagreements = []
file_level = collections.Counter()
file_level_examples = collections.defaultdict(list)
totals = collections.Counter()
outside = []
outside_named = []
for n in names:
    vex = {}
    for line in open("%s/vex.%s" % (work, n), encoding="latin-1"):
        r = json.loads(line)
        vex.setdefault((r["path"], r["line"]), r.get("caller"))
    for (p, l), v in vex.items():
        if at_file_level(p, l):
            outside.append((n, p, l))
            if v is not None:
                outside_named.append("%s at %s:%d: %s" % (n, p, l, v))
    cs = {}
    for line in open("%s/cscope.%s" % (work, n), encoding="latin-1"):
        p = line.rstrip("\n").split(" ", 3)
        if len(p) >= 3 and p[2].isdigit():
            cs.setdefault((p[0], int(p[2])), p[1])
    both = sorted(set(vex) & set(cs))
    agree = 0
    for k in both:
        v, c = vex[k], cs[k]
        if v is None:
            file_level[c if c == GLOBAL else "a function"] += 1
            if c != GLOBAL and len(file_level_examples[n]) < 3:
                file_level_examples[n].append("%s:%d (cscope: %s)" % (k[0], k[1], c))
        if v == c or (v is None and c == GLOBAL):
            agree += 1
        else:
            disagreements.append((n, k, v, c))
    row = (len(vex), len(cs), len(both), agree, len(both) - agree, len(set(vex) - set(cs)),
           len(set(cs) - set(vex)))
    for i, x in enumerate(row):
        totals[i] += x
    print("%-14s %7d %7d %7d %9d %9d %10d %11d" % ((n,) + row))
print("%-14s %7d %7d %7d %9d %9d %10d %11d" % (("all",) + tuple(totals[i] for i in range(7))))
both_n = totals[2]
if both_n:
    print("agreement on the lines both report: %.1f%%" % (100.0 * totals[3] / both_n))
print("lines where vex gives no caller (file level), by what cscope says: %s" %
      (", ".join("%s %d" % kv for kv in file_level.most_common()) or "none"))
for n, ex in file_level_examples.items():
    print("  %s: %s" % (n, "; ".join(ex)))
print("vex's references at file level (brace depth 0, no directive): %d; with a caller: %d (goal: 0)" %
      (len(outside), len(outside_named)))
for ex in outside_named[:5]:
    print("  " + ex)
kinds = collections.Counter("vex none" if v is None else ("cscope <global>" if c == GLOBAL else "both name one")
                            for _, _, v, c in disagreements)
print("disagreements: %s" % (", ".join("%s %d" % kv for kv in kinds.most_common()) or "none"))
sample = random.Random(seed).sample(disagreements, min(20, len(disagreements)))
with open(review, "w") as f:
    f.write("%d disagreements between vex's caller and cscope's function, drawn with seed %d\n"
            "of %d. For each: who is right, vex or cscope?\n\n" % (len(sample), seed, len(disagreements)))
    for i, (n, (p, l), v, c) in enumerate(sample, 1):
        f.write("%d. %s at %s:%d   vex: %s   cscope: %s\n" % (i, n, p, l, v or "(none: file level)", c))
        f.write("\n".join(context(p, l)) + "\n\n")
print("%d disagreements with the lines around them: %s" % (len(sample), review))
EOF
