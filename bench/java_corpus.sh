#!/usr/bin/env bash
# The Java parser on the JDK sources (and the assembler parser on the
# kernel's .S files) against Universal Ctags:
#   1. every mode (definitions, -r, -s, -w) runs over the whole corpus with
#      status 0 and no message other than warnings;
#   2. speed: hyperfine medians of vexscan and of `ctags -x --kinds-Java=cm`
#      over the same file list, their ratio, and the peak RSS of each;
#   3. agreement: the share of ctags's classes and methods that vexscan
#      reports with the same name, file and line, and the main kinds of
#      difference (constructors, enum bodies, annotations).
#   bench/java_corpus.sh [build-dir] [runs] [--modern]
# AGREEMENT_ONLY=1 runs step 3 alone. Takes about 2 minutes with 5 runs (step
# 3 alone: 30 s); needs hyperfine, ctags, python3 and GNU time. Corpora come
# from bench/prepare_corpora.sh (cached after the first run).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
source "$(dirname "$0")/lib.sh"
bench_setup java_corpus.sh hyperfine ctags python3
# A third argument --modern runs every vexscan of the script with --modern.
vexscan_mode "$build" "${3:-}"
vexdb=$build/vexdb

listing "$corpus_jdk" -name '*.java' >"$work/jdk.list"
listing "$corpus_kernel" -name '*.S' >"$work/asm.list"

if [ -z "${AGREEMENT_ONLY:-}" ]; then
  # 1. All modes. -r and -s need a VDEFS: the corpus's own definitions.
  modes() {  # dir list
    local dir=$1 list=$2 db=$work/db.$(basename "$2")
    mkdir -p "$db"
    (cd "$dir" && xargs -a "$list" "$vexscan") | awk '{ print $1, "x" }' | "$vexdb" -C "$db/VDEFS"
    for m in "" -r -s -w; do
      local st=0
      (cd "$dir" && VDEFSDBPATH=$db xargs -a "$list" "$vexscan" $m) >"$work/out" 2>"$work/err" || st=$?
      local other
      other=$(grep -vc '^Warning: ' "$work/err" || true)
      printf '  %-8s %-4s status %d, %8d tag lines, %5d warnings, %d other messages\n' \
        "$(basename "$list" .list)" "${m:-defs}" "$st" "$(wc -l <"$work/out")" \
        "$(grep -c '^Warning: ' "$work/err" || true)" "$other"
      [ "$st" = 0 ] && [ "$other" = 0 ] || echo "  FAILED"
    done
  }
  echo "modes:"
  modes "$corpus_jdk" "$work/jdk.list"
  modes "$corpus_kernel" "$work/asm.list"

  # 2. Speed and memory on the JDK.
  cd "$corpus_jdk"
  mapfile -t ctags_cmd < <(ctags_for jdk)
  ctags_cmd+=("--kinds-Java=cm")
  files=$(wc -l <"$work/jdk.list")
  mb=$(xargs -a "$work/jdk.list" cat | wc -c | awk '{ printf "%.1f", $1 / 1e6 }')
  xargs -a "$work/jdk.list" cat >/dev/null  # warm the page cache
  hyperfine -N --runs "$runs" --warmup 1 --export-json "$work/t.json" \
    "xargs -a $work/jdk.list $vexscan" \
    "xargs -a $work/jdk.list ${ctags_cmd[*]@Q}" >/dev/null 2>&1
  read -r t_vex t_ctags < <(medians "$work/t.json")
  # Peak RSS of the largest process (xargs starts one scanner per batch).
  kb_vex=$(peak_kb xargs -a "$work/jdk.list" "$vexscan")
  kb_ctags=$(peak_kb xargs -a "$work/jdk.list" "${ctags_cmd[@]}")
  echo "speed on the JDK ($files files, $mb MB, medians of $runs runs):"
  echo "  vexscan ${t_vex}s, peak ${kb_vex} KB"
  echo "  ctags   ${t_ctags}s, peak ${kb_ctags} KB"
  echo "  ratio ctags / vexscan: $(ratio "$t_ctags" "$t_vex")"
fi

# 3. Agreement with ctags on classes and methods.
cd "$corpus_jdk"
xargs -a "$work/jdk.list" "$vexscan" | awk '{ print $1 "\t" $2 "\t" $3 }' >"$work/vex.tsv"
xargs -a "$work/jdk.list" ctags --options=NONE --output-format=json --fields=+nKz \
  --fields=+{scopeKind} --sort=no -f - 2>/dev/null >"$work/ctags.json"
python3 - "$work/vex.tsv" "$work/ctags.json" "$corpus_jdk" <<'EOF'
import collections, json, re, sys
vex_tsv, ctags_json, root = sys.argv[1:]
vex = collections.Counter()
for line in open(vex_tsv, encoding="latin-1"):
    n, ln, f = line.rstrip("\n").split("\t")
    vex[(n, int(ln), f)] += 1
tags = [json.loads(l) for l in open(ctags_json, encoding="latin-1")]
enums = {(t["path"], t["name"]) for t in tags if t.get("kind") == "enum"}
wanted = [t for t in tags if t.get("kind") in ("class", "method")]
others = {(t["name"], t["line"], t["path"]) for t in tags}
found = collections.Counter()
missed = collections.Counter()
for t in wanted:
    key = (t["name"], t["line"], t["path"])
    kind = t["kind"]
    if vex[key]:
        found[kind] += 1
        continue
    scope = t.get("scope", "").split(".")
    if t["name"] == scope[-1]:
        why = "constructors (never reported)"
    elif any((t["path"], s) in enums for s in scope):
        why = "methods in enum bodies (an enum opens no class body)"
    elif t["name"] in ("union", "const", "goto", "widefp"):
        why = "methods named like a reserved word"
    else:
        why = "other (mostly after an annotation argument with '=')"
    missed[why] += 1
total = len(wanted)
hit = sum(found.values())
print("agreement with ctags --kinds-Java=cm (name, file and line):")
print("  found %d of %d (%.1f%%): classes %d, methods %d" %
      (hit, total, 100.0 * hit / total, found["class"], found["method"]))
nonctor = total - missed["constructors (never reported)"]
print("  without constructors: %.1f%%" % (100.0 * hit / nonctor))
for why, n in missed.most_common():
    print("  missed %6d  %s" % (n, why))
extra = [k for k in vex if k not in others]
ann = 0
for n, ln, f in extra:
    try:
        text = open(f"{root}/{f}", encoding="latin-1").read().split("\n")[ln - 1]
    except OSError:
        continue
    if re.search(r"@\s*" + re.escape(n) + r"\s*\(", text):
        ann += 1
print("  vexscan tags %d; not at any ctags tag's name and line: %d,"
      " of which annotations with arguments %d" % (sum(vex.values()), len(extra), ann))
EOF
