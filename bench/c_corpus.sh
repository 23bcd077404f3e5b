#!/usr/bin/env bash
# The C/yacc parser over the kernel sources: every mode runs to the end with
# status 0, default-mode function definitions compared with Universal Ctags,
# and the speed and peak memory of both.
#   bench/c_corpus.sh [build-dir] [runs] [--modern]
# With VEX_ASAN_BUILD=<dir> the modes are also run once with that build (made
# with -DVEX_SANITIZE=address,undefined). Corpora come from
# bench/prepare_corpora.sh (run first; cached). Takes about 3 minutes with 5
# runs; needs hyperfine, ctags, python3 and GNU time.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
asan=${VEX_ASAN_BUILD:+$(cd "$VEX_ASAN_BUILD" && pwd)}
source "$(dirname "$0")/lib.sh"
bench_setup c_corpus.sh hyperfine ctags python3
kernel=$corpus_kernel
# A third argument --modern runs every vexscan of the script with --modern.
vexscan_mode "$build" "${3:-}"
cd "$kernel"

listing . -name '*.c' -o -name '*.h' >"$work/c.list"
listing . -name '*.y' >"$work/y.list"
cat "$work/c.list" "$work/y.list" >"$work/all.list"
echo "kernel: $(wc -l <"$work/c.list") .c/.h files, $(wc -l <"$work/y.list") .y files"

# Each mode over every file; xargs reports any failed or killed run.
run_modes() {  # vexscan-binary label
  local vex=$1 label=$2 st
  for mode in "" -t -w -r -s "-r -d" "-s -d"; do
    st=0
    VDEFSDBPATH=$work xargs -a "$work/all.list" "$vex" $mode >"$work/out" 2>"$work/err" || st=$?
    printf '%-8s %-8s status %3s  %8d tag lines  %8d stderr lines\n' "$label" "${mode:-(none)}" \
      "$st" "$(wc -l <"$work/out")" "$(wc -l <"$work/err")"
    [ "$st" = 0 ] || { echo "FAILED: $label $mode"; head -5 "$work/err"; }
  done
}

# The definitions database of the kernel, from vexscan's own tag lines.
xargs -a "$work/all.list" "$vexscan" | "$build/vexdb" -C "$work/VDEFS"
run_modes "$vexscan" release
if [ -n "$asan" ]; then
  run_modes "$asan/vexscan" asan
fi

# Function definitions: what share of ctags' (name, file, line) vexscan finds.
mapfile -t ctags_cmd < <(ctags_for kernel-c)
ctags_cmd+=("--_xformat=%N %n %F")
xargs -a "$work/c.list" "${ctags_cmd[@]}" 2>/dev/null | LC_ALL=C sort -u >"$work/ctags.f"
xargs -a "$work/c.list" "$vexscan" | awk '{ print $1, $2, $3 }' | LC_ALL=C sort -u >"$work/vex.f"
both=$(LC_ALL=C comm -12 "$work/ctags.f" "$work/vex.f" | wc -l)
nctags=$(wc -l <"$work/ctags.f")
echo "ctags functions: $nctags; found by vexscan: $both ($(percent "$both" "$nctags"))"
LC_ALL=C comm -23 "$work/ctags.f" "$work/vex.f" >"$work/missed"
LC_ALL=C comm -13 "$work/ctags.f" "$work/vex.f" >"$work/extra"
echo "ctags only: $(wc -l <"$work/missed") (sample below); vexscan only (macros included): $(wc -l <"$work/extra")"
shuf -n 15 --random-source=<(yes) "$work/missed" || true
if [ -n "${VEX_KEEP:-}" ]; then cp "$work/missed" "$work/extra" "$VEX_KEEP"/; fi

# Speed: default mode against ctags over the .c/.h files, and -r against default.
xargs -a "$work/c.list" cat >/dev/null  # warm the page cache
hyperfine -N --runs "$runs" --warmup 1 --export-json "$work/t.json" \
  "xargs -a $work/c.list $vexscan" \
  "xargs -a $work/c.list ${ctags_cmd[*]@Q}" \
  "env VDEFSDBPATH=$work xargs -a $work/c.list $vexscan -r" >/dev/null 2>&1
read -r t_vex t_ctags t_ref < <(medians "$work/t.json")
vex_kb=$(peak_kb xargs -a "$work/c.list" "$vexscan")
ref_kb=$(VDEFSDBPATH=$work peak_kb xargs -a "$work/c.list" "$vexscan" -r)
ctags_kb=$(peak_kb xargs -a "$work/c.list" "${ctags_cmd[@]}")
echo "medians of $runs runs: vexscan ${t_vex}s, ctags ${t_ctags}s, ratio $(ratio "$t_ctags" "$t_vex"); vexscan -r ${t_ref}s ($(ratio "$t_ref" "$t_vex" 2) of default)"
echo "peak RSS of the largest process: vexscan ${vex_kb} KB, vexscan -r ${ref_kb} KB, ctags ${ctags_kb} KB"
