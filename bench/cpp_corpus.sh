#!/usr/bin/env bash
# vexscan over real C++: the juce and googletest sources of the cpp corpus,
# plus the kernel sources that hold a C++ word (detect_cpp decides per file
# whether the C++ parser reads them).
#   1. every mode (default, -d -t, -r, -s, -w -n) ends with status 0;
#   2. default-mode definitions against Universal Ctags' C++ functions
#      (--kinds-C++=f), matched by name, line and file;
#   3. run time against ctags (hyperfine medians) and peak memory.
#   bench/cpp_corpus.sh [build-dir] [runs] [--modern]
# ctags names operators with blanks ("operator ==", "operator new"); they are
# compared without them, as vexscan --modern writes them.
# AGREEMENT_ONLY=1 runs step 2 alone. Takes about 2 minutes with 5 runs (step
# 2 alone: 20 s); needs hyperfine, ctags, python3 and GNU time. Corpora come
# from bench/prepare_corpora.sh (cached).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
source "$(dirname "$0")/lib.sh"
bench_setup cpp_corpus.sh hyperfine ctags python3
# A third argument --modern runs every vexscan of the script with --modern.
vexscan_mode "$build" "${3:-}"
vexdb=$build/vexdb

cd "$corpus_cpp"
listing . -name '*.cpp' -o -name '*.cc' -o -name '*.cxx' -o -name '*.h' -o -name '*.hpp' >"$work/cpp.list"
mapfile -t cpp_files <"$work/cpp.list"
# Kernel files whose code (not comments or literals) holds a word that sends
# a "c" file to the C++ parser.
(cd "$corpus_kernel" && grep -rlwE --include='*.[ch]' 'class|operator|template|virtual' . |
  sed 's|^\./||' | LC_ALL=C sort | python3 -c '
import re, sys
code = re.compile(rb"/\*.*?\*/|//[^\n]*|\"(?:\\.|[^\"\\])*\"|\x27(?:\\.|[^\x27\\\n])*\x27", re.S)
word = re.compile(rb"(?<![A-Za-z0-9_])(class|operator|template|virtual)(?![A-Za-z0-9_])")
for path in sys.stdin.read().split():
    if word.search(code.sub(b" ", open(path, "rb").read())):
        print(path)
') >"$work/kernel.list"
mapfile -t kernel_files <"$work/kernel.list"
# Headers of the cpp corpus are C++; vexscan's default map would send them to C.
cpp_map=--langmap=cpp:.cc.cpp.cxx.hpp.h

lines() { cat "$@" | wc -l; }
echo "cpp corpus: ${#cpp_files[@]} files, $(lines "${cpp_files[@]}") lines"
echo "kernel files with a C++ word: ${#kernel_files[@]} files," \
  "$(cd "$corpus_kernel" && lines "${kernel_files[@]}") lines"

# 1. Every mode, both parts of the corpus. A failing status stops the script.
run_modes() {  # label dir map files...
  local label=$1 dir=$2 map=$3
  shift 3
  cd "$dir"
  local defs=$work/$label.defs
  "$vexscan" $map "$@" >"$defs" 2>/dev/null
  mkdir -p "$work/$label.db"
  "$vexdb" -C "$work/$label.db/VDEFS" <"$defs"
  local refs syms warns
  # "#endif" without "#if" is reported even without -w: not counted here.
  refs=$(VDEFSDBPATH=$work/$label.db "$vexscan" $map -r "$@" 2>/dev/null | wc -l)
  syms=$(VDEFSDBPATH=$work/$label.db "$vexscan" $map -s "$@" 2>/dev/null | wc -l)
  warns=$("$vexscan" $map -w -n "$@" 2>&1 >/dev/null | wc -l)
  printf '%-8s status 0 in every mode: defs %d, -d -t %d, -r %d, -s %d, -w warnings %d\n' \
    "$label" "$(wc -l <"$defs")" "$("$vexscan" $map -d -t "$@" 2>/dev/null | wc -l)" "$refs" "$syms" "$warns"
}
if [ -n "${AGREEMENT_ONLY:-}" ]; then
  (cd "$corpus_cpp" && "$vexscan" $cpp_map "${cpp_files[@]}" >"$work/cpp.defs" 2>/dev/null)
else
  run_modes cpp "$corpus_cpp" "$cpp_map" "${cpp_files[@]}"
  run_modes kernel "$corpus_kernel" "" "${kernel_files[@]}"
fi

# 2. Definitions against ctags' C++ functions, on the cpp corpus.
cd "$corpus_cpp"
mapfile -t ctags_cmd < <(ctags_for cpp)
ctags_cmd+=("--kinds-C++=f")
"${ctags_cmd[@]}" "--_xformat=%N	%n	%F" "${cpp_files[@]}" 2>/dev/null |
  awk -F '\t' '{ n = $1; if (n ~ /^operator /) gsub(/ /, "", n); print n, $2, $3 }' |
  LC_ALL=C sort -u >"$work/ctags.keys"
awk '{ print $1, $2, $3 }' "$work/cpp.defs" | LC_ALL=C sort -u >"$work/vex.keys"
total=$(wc -l <"$work/ctags.keys")
both=$(LC_ALL=C comm -12 "$work/ctags.keys" "$work/vex.keys" | wc -l)
LC_ALL=C comm -23 "$work/ctags.keys" "$work/vex.keys" >"$work/missed"
LC_ALL=C comm -13 "$work/ctags.keys" "$work/vex.keys" >"$work/extra"
awk -v t="$total" -v b="$both" 'BEGIN { printf "ctags C++ functions: %d; found by vexscan: %d (%.1f%%)\n", t, b, 100 * b / t }'
echo "vexscan definitions that are no ctags function (classes, macros, others): $(wc -l <"$work/extra")"
"${ctags_cmd[@]}" "--_xformat=%N	%n	%F" "--kinds-C++=*" "${cpp_files[@]}" 2>/dev/null |
  awk -F '\t' '{ n = $1; if (n ~ /^operator /) gsub(/ /, "", n); print n, $2, $3 }' |
  LC_ALL=C sort -u >"$work/ctags.all"
awk -v t="$(wc -l <"$work/vex.keys")" -v b="$(LC_ALL=C comm -12 "$work/ctags.all" "$work/vex.keys" | wc -l)" \
  'BEGIN { printf "vexscan definitions confirmed by a ctags tag of any kind: %d of %d (%.1f%%)\n", b, t, 100 * b / t }'
# Classes of difference, by the scope ctags gives each missed function.
ctags --options=NONE -o - --kinds-C++=f --fields=+nZ --sort=no "${cpp_files[@]}" 2>/dev/null |
  python3 -c '
import collections, sys
vex = set(l.rstrip("\n") for l in open(sys.argv[1]))
classes, total, found = collections.Counter(), collections.Counter(), collections.Counter()
for line in sys.stdin:
    parts = line.rstrip("\n").split("\t")
    if parts[0].startswith("operator "):
        parts[0] = parts[0].replace(" ", "")
    fields = dict(p.split(":", 1) for p in parts[3:] if ":" in p)
    scope = fields.get("scope", "")
    in_ns = "::" in scope or scope.startswith("namespace:")
    where = "in a namespace" if in_ns else "outside namespaces"
    total[where] += 1
    if "%s %s %s" % (parts[0], fields.get("line"), parts[1]) in vex:
        found[where] += 1
        continue
    if parts[0].startswith("__anon"):
        why = "lambda (no name)"
    elif parts[0] == scope.split(":")[-1].split("::")[-1]:
        why = "constructor (never reported)"
    elif parts[0].startswith("~"):
        why = "destructor (reported as its class name without --modern)"
    elif parts[0].startswith("operator"):
        why = "operator (reported only with --modern)"
    elif not scope:
        why = "file level"
    else:
        why = scope.split(":")[0] + (" in a namespace" if in_ns else "")
    classes[why] += 1
for why, n in classes.most_common(8):
    print("  missed %6d  %s" % (n, why))
named = sum(total.values()) - classes["constructor (never reported)"] - classes["lambda (no name)"]
print("  without constructors and lambdas: %d functions, %.1f%% found" %
      (named, 100 * sum(found.values()) / named))
for where in total:
    print("  ctags scope %s: %d functions, %.1f%% found" % (where, total[where], 100 * found[where] / total[where]))
' "$work/vex.keys"
echo "sample of ctags functions vexscan misses:"
shuf -n 8 --random-source=<(yes) "$work/missed" | sed 's/^/  /'
echo "sample of vexscan definitions that ctags does not list as functions:"
shuf -n 8 --random-source=<(yes) "$work/extra" | sed 's/^/  /'

[ -n "${AGREEMENT_ONLY:-}" ] && exit 0

# 3. Time and peak memory, default mode, cpp corpus.
printf '%s\n' "${cpp_files[@]}" >"$work/files"
cat >"$work/vex.sh" <<EOF
cd "$corpus_cpp" && xargs -a "$work/files" "$vexscan" $cpp_map >/dev/null
EOF
cat >"$work/ctags.sh" <<EOF
cd "$corpus_cpp" && xargs -a "$work/files" ${ctags_cmd[*]@Q} >/dev/null 2>&1
EOF
hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/h.json" \
  "bash $work/vex.sh" "bash $work/ctags.sh" >/dev/null 2>&1 ||
  hyperfine --warmup 1 --runs "$runs" --export-json "$work/h.json" \
    "bash $work/vex.sh" "bash $work/ctags.sh" >/dev/null
read -r t_vex t_ctags < <(medians "$work/h.json")
echo "median seconds: vexscan $t_vex, ctags $t_ctags; ctags/vexscan = $(ratio "$t_ctags" "$t_vex")"
cd "$corpus_cpp"
echo "peak memory (KB, one process over all files): vexscan $(peak_kb "$vexscan" $cpp_map "${cpp_files[@]}")," \
  "ctags $(peak_kb "${ctags_cmd[@]}" "${cpp_files[@]}")"
