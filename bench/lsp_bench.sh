#!/usr/bin/env bash
# Figures of the language server on the kernel (not timed tests): time to
# ready on an existing index, the server-side times of definition,
# references, hover, workspace/symbol and completion over call sites picked
# at random (warm: each request asked once before the timed pass),
# resident memory, and the time from a save to an answer that sees it
# (bench/lsp_replay.py). Beside them, ctags-lsp's approach: its start is a
# full Universal Ctags run over the tree, whose time and memory are shown.
#   [JOBS=4] bench/lsp_bench.sh [BUILD_DIR] [TREE] [SAMPLES]
# TREE is an indexed copy of the kernel (default /var/tmp/lspk/linux, made
# from /var/tmp/kidx/linux, or indexed anew from the corpus, when missing);
# it is brought up to date first (vex index -j JOBS). The run edits one of
# its files and puts it back.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(cd "${1:-build}" && pwd)
tree=${2:-/var/tmp/lspk/linux}
samples=${3:-300}
bench_setup lsp_bench python3 ctags
if [ ! -d "$tree/.vex" ]; then
  mkdir -p "$(dirname "$tree")"
  if [ -d /var/tmp/kidx/linux/.vex ]; then
    cp -a /var/tmp/kidx/linux "$tree"
  else
    cp -a "$corpus_kernel" "$tree"
  fi
fi
(cd "$tree" && "$build/vex" index -q -j "${JOBS:-4}")

echo "== vex lsp"
python3 "$bench_here/lsp_replay.py" "$build/vex" "$tree" "$samples"

echo "== ctags-lsp's start: ctags -R --output-format=json --fields=+n over the tree"
(cd "$tree" && /usr/bin/time -o "$work/time" -f "%e %M" \
  ctags -R --output-format=json --fields=+n -f "$work/tags.json" . 2>/dev/null) || true
read -r secs kb <"$work/time"
echo "ctags run: $secs s, peak resident $((kb / 1024)) MB, $(wc -l <"$work/tags.json") tags," \
  "$(($(stat -c %s "$work/tags.json") / 1048576)) MB of JSON for the server to load"
