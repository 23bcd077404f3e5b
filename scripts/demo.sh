#!/bin/sh
# The main job: index a source tree with vex and ask it questions. The tree
# is copied to a scratch directory first, so that the index files stay out
# of the sources.
#   scripts/demo.sh [build-dir] [tree]     (default tree: examples/sample)
set -eu
build=$(cd "${1:-build}" && pwd)
sample=$(cd "$(dirname "$0")/../examples/sample" && pwd)
tree=$(cd "${2:-$sample}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$tree"/. "$work"/
cd "$work"
vex=$build/vex

echo "== vex index"
"$vex" index -q
if [ "$tree" != "$sample" ]; then
  # A tree of the user's: ask about its first function and what calls it.
  name=$("$vex" def -k f -p '' --json | sed -n '1s/^{"name":"\([^"]*\)".*/\1/p')
  [ -n "$name" ] || { echo "(no function found)"; exit 0; }
  echo "== vex def $name"
  "$vex" def "$name"
  echo "== vex callers $name     (each reference with the function it stands in)"
  "$vex" callers "$name" | head -n 20 || true
  echo "== vex callees $name     (what its body references)"
  "$vex" callees "$name" | head -n 20 || true
  exit 0
fi
echo "== vex def -p buffer_     (where names beginning with buffer_ are defined, with their kind)"
"$vex" def -p buffer_
echo "== vex ref buffer_new     (calls and other references, as path:line:<caller> text)"
"$vex" ref --grep buffer_new
echo "== vex ref --json buffer_append     (with the function it stands in, the caller)"
"$vex" ref --json buffer_append
echo "== vex use MAX            (references and other symbols together)"
"$vex" use MAX || true
echo "== vex callers --depth 2 buffer_free"
"$vex" callers --depth 2 buffer_free
echo "== vex included-by util.h"
"$vex" included-by util.h
echo "== after an edit: vex update"
printf 'int\nbuffer_reset(buffer_t *b)\n{\n\treturn buffer_append(b, "");\n}\n' >>util.c
"$vex" update -q
"$vex" def buffer_reset
"$vex" ref --grep buffer_append
