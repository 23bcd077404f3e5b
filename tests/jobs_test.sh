#!/usr/bin/env bash
# vexscan -j N against the serial run: for random lists of files (the bundled
# examples, the golden cases' sources, generated files with warnings, output
# larger than a pipe holds, missing files) and random option sets in every
# mode (-r and -s with a VDEFS and without one), the runs with -j 1 to -j 8
# must write the same bytes on standard output and standard error, and end
# with the same status, as the run without -j. The names go on the command
# line, through -L FILE, -L - and -0. Then the hostile inputs, as one list,
# with -j 4.
#   tests/jobs_test.sh BUILD_DIR [TRIALS]
set -u
build=$(cd "${1:?usage: jobs_test.sh BUILD_DIR [TRIALS]}" && pwd)
trials=${2:-${VEX_JOB_TRIALS:-40}}
src=$(cd "$(dirname "$0")/.." && pwd)
vexscan=$build/vexscan
vexdb=$build/vexdb
# shellcheck source=tests/check.sh
source "$src/tests/check.sh"
source "$(dirname "$0")/../scripts/sanitizer_env.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# --- inputs --------------------------------------------------------------------
mkdir -p in/ex in/gen
cp "$src"/examples/sample/* in/ex/
(cd "$src/tests/cli" && find . -type f \( -name '*.[chysSC]' -o -name '*.cc' -o -name '*.java' \
  -o -name '*.cpp' \) -print0) | while IFS= read -r -d '' f; do
  mkdir -p "in/cli/$(dirname "$f")"
  cp "$src/tests/cli/$f" "in/cli/$f"
done
# Warnings: braces and conditionals out of balance, C and C++.
printf 'int f(void) {\n#if X\n{\n#endif\n}\n}\n}\nint g(void) { }\n' >in/gen/uneven.c
printf '#endif\nclass A { void m() { } }; }\nvoid A::n() {\n' >in/gen/uneven.cc
printf 'class B { void m() { }\n' >in/gen/open.java
: >in/gen/empty.c
printf 'int f(void) { }\n' >in/gen/nosuffix
# More than a pipe holds (about 3 MB of tag lines in every mode).
for i in $(seq 20000); do
  printf 'int fun%d(int a) { return helper%d(a) + fun%d(a); }\n' "$i" "$i" "$((i - 1))"
done >in/gen/big.c
find in -type f | LC_ALL=C sort >all.list
mapfile -t all <all.list
"$vexscan" -d -t "${all[@]}" 2>/dev/null | "$vexdb" -C VDEFS || { echo "cannot build VDEFS"; exit 1; }
mkdir nodb

# --- one comparison --------------------------------------------------------------
# compare LABEL HOW DB ARGS... : runs vexscan with ARGS and the names of
# names.list given as HOW says (args, list, stdin, null), once without -j and
# then with -j 1 to 8, in a directory that has VDEFS (DB=db) or not.
runs=0
compare() {
  local label=$1 how=$2 db=$3
  shift 3
  local dbpath=$work
  [ "$db" = db ] || dbpath=$work/nodb
  local -a names
  mapfile -t names <names.list
  run() {  # out-prefix -j-args...
    local out=$1
    shift
    case $how in
    args) VDEFSDBPATH=$dbpath "$vexscan" "$@" "${names[@]}" >"$out.out" 2>"$out.err" ;;
    list) VDEFSDBPATH=$dbpath "$vexscan" "$@" -L names.list >"$out.out" 2>"$out.err" ;;
    stdin) VDEFSDBPATH=$dbpath "$vexscan" "$@" --files-from=- <names.list >"$out.out" 2>"$out.err" ;;
    null)
      tr '\n' '\0' <names.list >names.nul
      VDEFSDBPATH=$dbpath "$vexscan" "$@" -0 -L names.nul >"$out.out" 2>"$out.err"
      ;;
    esac
    echo $? >"$out.status"
  }
  run serial "$@"
  local j
  for j in 1 2 3 4 5 6 7 8; do
    run par "$@" -j "$j"
    runs=$((runs + 1))
    if ! cmp -s serial.status par.status || ! cmp -s serial.out par.out ||
      ! cmp -s serial.err par.err; then
      check "$label -j $j ($how, $db, $*): status $(cat serial.status) / $(cat par.status)" false
      cmp serial.out par.out
      cmp serial.err par.err
      return
    fi
  done
  check "$label" true
}

# --- random lists and option sets ---------------------------------------------------
RANDOM=15  # the same trials on every run
options=(-b -e -d -t -v -w --debug -n)
hows=(args list stdin null)
for ((t = 1; t <= trials; t++)); do
  count=$((RANDOM % 25 + 1))
  : >names.list
  for ((i = 0; i < count; i++)); do
    echo "${all[RANDOM % ${#all[@]}]}" >>names.list
  done
  # One trial in five ends in a file that cannot be opened.
  if ((RANDOM % 5 == 0)); then
    sed -i "$((RANDOM % count + 1))s|.*|in/missing.c|" names.list
  fi
  args=()
  case $((RANDOM % 3)) in
  1) args+=(-r) ;;
  2) args+=(-s) ;;
  esac
  for o in "${options[@]}"; do
    ((RANDOM % 3 == 0)) && args+=("$o")
  done
  db=db
  ((RANDOM % 4 == 0)) && db=nodb
  compare "trial $t" "${hows[RANDOM % 4]}" "$db" "${args[@]}"
done

# Fixed cases that the random ones might miss.
printf '%s\n' in/gen/big.c in/ex/main.c in/gen/big.c >names.list
compare "output larger than the pipe, -s" args db -s
compare "output larger than the pipe, --debug" list db --debug -w
printf '%s\n' in/ex/main.c in/gen/big.c in/missing.c in/ex/util.c >names.list
compare "fatal after large output" args db -r
printf '%s\n' in/ex/main.c in/ex/util.c in/ex/shapes.cc in/ex/Registry.java >names.list
compare "missing VDEFS, -r" args nodb -r
compare "missing VDEFS, -s" stdin nodb -s -v -w

# --- the hostile inputs, as one list, with -j 4 ---------------------------------------
mkdir hostile
head -c 300000 "$vexscan" >hostile/binary
{ for i in $(seq 500); do printf 'int f%d(void)\0{ g(); }\n\0\0x\0 h() {}\n' "$i"; done; } >hostile/nul
{ printf 'int '; head -c 200000 /dev/zero | tr '\0' 'w'; printf '(void) { }\n'; } >hostile/longword
head -c 20000 /dev/zero | tr '\0' '{' >hostile/open
head -c 20000 /dev/zero | tr '\0' '}' >hostile/close
yes 'class A {' | head -n 2000 >hostile/classes
printf 'int f(void) { g(); }\n/* never closed\nint h(void) { }\n' >hostile/comment
printf 'int f(void) { g(); }\nchar *s = "never closed\nint h(void) { }\n' >hostile/dquote
printf "int f(void) { g(); }\nchar c = 'never closed\nint h(void) { }" >hostile/squote
yes 'int f(void)\r{\r  g();\r}\r#define M(x) x\r' | head -n 500 | tr -d '\n' >hostile/cr
yes '#if X' | head -n 2000 >hostile/ifs
for sfx in .c .y .cc .java .s; do
  : >names.list
  for f in binary nul longword open close comment dquote squote cr; do
    cp "hostile/$f" "hostile/$f$sfx"
    echo "hostile/$f$sfx" >>names.list
  done
  for mode in "" -r -s; do
    # shellcheck disable=SC2086
    compare "hostile $sfx $mode" list db -bdetw $mode
  done
  # The conditional and class stacks overflow: a fatal error in the middle.
  cp hostile/ifs "hostile/ifs$sfx"
  cp hostile/classes "hostile/classes$sfx"
  sed -i "3a hostile/ifs$sfx\nhostile/classes$sfx" names.list
  compare "hostile $sfx with overflows" list db -bdetw
done

# A list of a million names (beyond any argument-length limit), one in ten a
# file with a tag.
: >e.c
printf 'int t(void) { }\n' >t.c
awk 'BEGIN { for (i = 0; i < 1000000; i++) print (i % 10 == 9 ? "t.c" : "e.c") }' >million.list
"$vexscan" -L million.list >serial.out 2>serial.err
echo $? >serial.status
"$vexscan" -j 4 -L million.list >par.out 2>par.err
echo $? >par.status
check "a million names: 100000 tags" test "$(wc -l <serial.out)" = 100000
check "a million names: status 0, no message" test "$(cat serial.status par.status)" = "0
0" -a ! -s serial.err -a ! -s par.err
check "a million names: -j 4 the same" cmp -s serial.out par.out

# A run that ends by a signal leaves no worker behind. Each run holds the
# write end of a FIFO as descriptor 9, and its workers inherit it: the reader
# ($holders) meets the FIFO's end only once every one of them has ended. The
# workers' command line is the parent's, so none may match it then.
mkfifo holders.fifo
watch_holders() {
  cat holders.fifo >/dev/null &
  holders=$!
}
no_workers() {  # list
  wait "$holders"
  ! pgrep -f -- "-L $1" >/dev/null
}
for i in $(seq 40); do echo in/gen/big.c; done >"$work/pipe.list"
watch_holders
"$vexscan" -s -j 4 -L "$work/pipe.list" 9>holders.fifo | head -n 1 >/dev/null
status=${PIPESTATUS[0]}
check "SIGPIPE on stdout: killed by it as a serial run (status $status)" test "$status" = 141
check "SIGPIPE on stdout: no worker left" no_workers "$work/pipe.list"
cp "$work/pipe.list" "$work/term.list"
mkfifo out.fifo
watch_holders
"$vexscan" -s -j 4 -L "$work/term.list" >out.fifo 2>/dev/null 9>holders.fifo &
pid=$!
exec 3<out.fifo
read -r _ <&3  # the workers are running
kill -TERM "$pid"
wait "$pid"
status=$?
exec 3<&-
check "SIGTERM: status $status" test "$status" = 143
check "SIGTERM: no worker left" no_workers "$work/term.list"

echo "($runs parallel runs)"
finish "jobs"
