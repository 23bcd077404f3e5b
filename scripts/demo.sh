#!/bin/sh
# The main job: index a source tree. Definitions go into a VDEFS database
# built with vexdb, then vexscan -r lists every reference to something the
# tree defines, and vexscan -s the other symbols.
#   scripts/demo.sh [build-dir] [tree]     (default tree: examples/sample)
set -eu
build=$(cd "${1:-build}" && pwd)
tree=$(cd "${2:-$(dirname "$0")/../examples/sample}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cd "$tree"
find . -type f \( -name '*.[chyS]' -o -name '*.s' -o -name '*.java' \
  -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' -o -name '*.hxx' \) |
  sed 's|^\./||' | LC_ALL=C sort >"$work/files"

echo "== definitions (vexscan | vexdb -C VDEFS)"
xargs "$build/vexscan" <"$work/files" >"$work/defs"
"$build/vexdb" -C "$work/VDEFS" <"$work/defs"
head -n 20 "$work/defs"

echo "== references (vexscan -r)"
VDEFSDBPATH=$work xargs "$build/vexscan" -r <"$work/files" >"$work/refs"
head -n 20 "$work/refs"

VDEFSDBPATH=$work xargs "$build/vexscan" -s <"$work/files" >"$work/syms"
echo "== $(wc -l <"$work/files") files: $(wc -l <"$work/defs") definitions," \
  "$("$build/vexdb" -L "$work/VDEFS" | wc -l) distinct names," \
  "$(wc -l <"$work/refs") references, $(wc -l <"$work/syms") other symbols"
