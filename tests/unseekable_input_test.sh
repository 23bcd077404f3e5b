#!/usr/bin/env bash
# A source that cannot be read twice (a FIFO, standard input through a path
# named like a source file) gives the same tag lines as the same bytes in a
# regular file, although the .c pre-scan for C++ words reads it before the
# parser does. Usage: $0 BUILD_DIR
set -u
source "$(dirname "$0")/check.sh"
bin=$(cd "$1" && pwd)
vexscan=$bin/vexscan
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
mkdir regular fifo stdin

# Each source is larger than the reader's 256 KB block, with functions after
# the point where the pre-scan stops: no C++ word at all (it reads to the
# end), a C++ word after 300 KB (it stops there, the parser is the C++ one),
# and a C++ file, which the pre-scan does not read.
gen() {  # LINES CPP_WORD_AT_LINE
  awk -v n="$1" -v at="$2" 'BEGIN { for (i = 1; i <= n; i++) {
    if (i == at) print "class K { public: int m(void); };"
    printf "int fn%d(int a) { return a + %d; }\n", i, i } }'
}
gen 20000 0 >regular/plain.c
gen 20000 9000 >regular/late.c
gen 20000 9000 >regular/big.cc

for name in plain.c late.c big.cc; do
  for mode in "" -s; do
    # shellcheck disable=SC2086  # the mode is zero or one word
    (cd regular && "$vexscan" $mode "$name") >want.txt
    check "$name ${mode:-default}: regular file has tags" test "$(wc -l <want.txt)" -ge 20000

    # The writer's open waits for the reader's, and the reader's for the writer's.
    rm -f "fifo/$name"
    mkfifo "fifo/$name"
    cat "regular/$name" >"fifo/$name" &
    writer=$!
    # shellcheck disable=SC2086
    (cd fifo && "$vexscan" $mode "$name") >got.txt 2>err.txt
    st=$?
    wait "$writer"
    check "$name ${mode:-default} FIFO: status 0" test "$st" -eq 0
    check "$name ${mode:-default} FIFO: no message" test ! -s err.txt
    check "$name ${mode:-default} FIFO: same tags" cmp -s want.txt got.txt

    ln -sf /dev/stdin "stdin/$name"
    # A pipe, not a redirection: standard input must not be seekable.
    # shellcheck disable=SC2086,SC2002
    cat "regular/$name" | (cd stdin && "$vexscan" $mode "$name") >got.txt 2>err.txt
    st=${PIPESTATUS[1]}
    check "$name ${mode:-default} piped stdin: status 0" test "$st" -eq 0
    check "$name ${mode:-default} piped stdin: same tags" cmp -s want.txt got.txt
  done
done

# A FIFO whose name maps to no language is opened and closed, never read, as
# a regular file of that name: its writer, blocked on the full pipe, then
# meets a reader that has gone.
mkfifo fifo/notes.txt
env --default-signal=PIPE cat regular/plain.c >fifo/notes.txt &
writer=$!
(cd fifo && "$vexscan" notes.txt) >got.txt 2>err.txt
st=$?
wait "$writer"
writer_st=$?
check "FIFO without a language: status 0" test "$st" -eq 0
check "FIFO without a language: no output" test ! -s got.txt -a ! -s err.txt
check "FIFO without a language: not read" test "$writer_st" -eq $((128 + 13))

finish unseekable_input
