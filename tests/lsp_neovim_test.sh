#!/usr/bin/env bash
# vex lsp with a real client: Neovim's own (headless), driven by
# tests/lsp_neovim.lua on a copy of examples/sample. Skipped (77) without nvim.
#   tests/lsp_neovim_test.sh BUILD_DIR
set -u
source "$(dirname "$0")/check.sh"
bin=$(cd "${1:?usage: lsp_neovim_test.sh BUILD_DIR}" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
command -v nvim >/dev/null || { echo "SKIP: no nvim"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$src/examples/sample" "$work/tree"
(cd "$work/tree" && "$bin/vex" index -q) || { echo "FAIL: vex index"; exit 1; }
export VEX=$bin/vex TREE=$work/tree OUT=$work/answers HOME=$work XDG_STATE_HOME=$work/state
nvim --headless --clean -c "luafile $src/tests/lsp_neovim.lua" </dev/null >"$work/nvim.out" 2>&1
status=$?

cat >"$work/want" <<'END'
saved definition: util.c@5:0
saved references: main.c@14:15 util.c@5:0 util.h@13:10
saved symbols: yyparse usage main
saved incoming: main@main.c@14:15
edited definition: util.c@5:0
edited references: main.c@14:15 util.c@5:0 util.h@13:10
edited symbols: fresh yyparse usage main
edited incoming: main@main.c@14:15
after save: main.c@0:4
saved again definition: util.c@5:0
saved again references: main.c@2:8 main.c@18:15 util.c@5:0 util.h@13:10
saved again symbols: fresh yyparse usage main
saved again incoming: fresh@main.c@2:8 main@main.c@18:15
END
check "nvim ended well" test $status -eq 0
if diff -u "$work/want" "$work/answers"; then pass; else fail "answers"; fi
[ $failed -ne 0 ] && { cat "$work/nvim.out"; }
finish "lsp neovim"
