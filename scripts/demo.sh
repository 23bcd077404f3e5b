#!/bin/sh
# The main job: index a source tree with vex and ask it questions. The tree
# is copied to a scratch directory first, so that the index files stay out
# of the sources.
#   scripts/demo.sh [build-dir] [tree]     (default tree: examples/sample)
set -eu
build=$(cd "${1:-build}" && pwd)
tree=$(cd "${2:-$(dirname "$0")/../examples/sample}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$tree"/. "$work"/
cd "$work"
vex=$build/vex

echo "== vex index"
"$vex" index -q
echo "== vex def -p buffer_     (where names beginning with buffer_ are defined)"
"$vex" def -p buffer_
echo "== vex ref buffer_new     (every call, as path:line:text)"
"$vex" ref --grep buffer_new
echo "== vex ref --json add     (with the enclosing function as caller)"
"$vex" ref --json add
echo "== vex use MAX            (references and other symbols together)"
"$vex" use MAX || true
echo "== after an edit: vex update"
printf 'int\nbuffer_reset(buffer_t *b)\n{\n\treturn buffer_append(b, "");\n}\n' >>util.c
"$vex" update -q
"$vex" def buffer_reset
"$vex" ref --grep buffer_append
