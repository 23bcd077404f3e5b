#!/usr/bin/env bash
# Differential test of vex update: rounds of random edits, creations,
# deletions, renames and touches on a tree of every language, each followed
# by `vex update`; after each, every query answers exactly as a fresh index
# of a copy of the tree, and VDEFS holds the same records.
# Usage: $0 BUILD_DIR [ROUNDS [SEED]]   (defaults: 100 rounds, seed 1)
set -u
source "$(dirname "$0")/check.sh"
source "$(dirname "$0")/vexlib/tree.sh"
bin=$(cd "$1" && pwd)
rounds=${2:-${VEX_ROUNDS:-100}}
RANDOM=${3:-${VEX_SEED:-1}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/t" "$work/fresh"
cd "$work/t" || exit 2
printf 'n13\n' > .notfunction

# Everything the index answers, as one text.
answers() {
  (cd "$1" && {
    "$bin/vexdb" VDEFS | sort
    echo "-- def"
    "$bin/vex" def -p '' --json
    echo "-- use"
    "$bin/vex" use -p '' --json
    echo "-- sub"
    [ -d d1 ] && (cd d1 && "$bin/vex" ref -p n)
  })
}

for ((i = 0; i < 12; i++)); do tree_file "$(tree_new_path)"; done
# Small parts and chunks, so that a small tree has several of each, and
# the update meets names whose postings span them.
export VEX_TEST_PART_FILES=3 VEX_TEST_CHUNK=2
"$bin/vex" index -q -j 4 || { echo "FAIL: first index"; exit 1; }

bad=0
for ((r = 1; r <= rounds; r++)); do
  for ((k = RANDOM % 3; k >= 0; k--)); do tree_mutate; done
  if ! "$bin/vex" update -q -v -j 4 2>>"$work/log"; then
    echo "FAIL: round $r: update failed"
    bad=1
    break
  fi
  rm -rf "$work/fresh" && mkdir "$work/fresh"
  (cd "$work/t" && tar cf - --exclude=./.vex --exclude=./VDEFS --exclude=./VREFS --exclude=./VSYMS .) |
    (cd "$work/fresh" && tar xf -)
  # The fresh index sorts its VDEFS records in runs of a few hundred bytes,
  # merged at the end: the path a large tree takes.
  (cd "$work/fresh" && VEX_TEST_SPILL=300 "$bin/vex" index -q -j 4) ||
    { echo "FAIL: round $r: fresh index"; bad=1; break; }
  answers "$work/t" > "$work/got"
  answers "$work/fresh" > "$work/want"
  # A part's files cut in slices that other parts' threads gather answer as
  # the part's own thread alone.
  if ! cmp -s <(cd "$work/t" && VEX_TEST_SLICE_FILES=1 "$bin/vex" use -p '' --json 2>/dev/null) \
    <(sed -n '/^-- use$/,/^-- sub$/p' "$work/got" | sed '1d;$d'); then
    echo "FAIL: round $r: an answer gathered in slices differs"
    bad=1
    break
  fi
  if ! cmp -s "$work/got" "$work/want"; then
    echo "FAIL: round $r: the updated index differs from a fresh one"
    diff "$work/want" "$work/got" | head -20
    bad=1
    break
  fi
done
check "update equals a fresh index over $rounds rounds" [ "$bad" = 0 ]
# The updates ran in place, each scanning only what changed: whether a use
# is a reference is decided when asked, so a name that gains or loses its
# last definition makes no other file be scanned again.
touch "$work/log"
check "no update fell back to a full build" [ "$(grep -c 'full build' "$work/log")" = 0 ]
check "every update scanned only new and changed files" \
  awk '/update: / { if ($3 + 0 > 3 * 4) bad = 1 } END { exit bad }' "$work/log"
finish "vex update"
