#!/usr/bin/env bash
# Hostile inputs: both programs must end every run normally (status 0) or
# through their documented fatal message and status, within a time and memory
# bound, and never through a signal.
#   tests/hostile_test.sh BUILD_DIR
# vexscan gets, for each suffix (.c .y .cc .java .s) and in each mode (default,
# -r, -s): binary bytes, NUL bytes, a 20 MB line, a 5 MB word, 200,000 '{',
# 200,000 '}', 200,000 nested #if and class bodies, unterminated comments and
# literals, CR-only line ends, a directory, and paths of 511, 512 and 600
# bytes. vexdb gets hostile record lines and a database file that is not one.
# The nesting cases run with a 1 MB stack, so recursion per level would crash.
set -u
build=$(cd "${1:?usage: hostile_test.sh BUILD_DIR}" && pwd)
vexscan=$build/vexscan
vexdb=$build/vexdb
for b in "$vexscan" "$vexdb"; do
  [ -x "$b" ] || { echo "missing $b"; exit 1; }
done

# Under the sanitizers: Berkeley DB's storage for the definitions database,
# which vexscan keeps open until exit, is not a leak of ours.
source "$(dirname "$0")/../scripts/sanitizer_env.sh"
source "$(dirname "$0")/check.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# Sanitized programs need far more memory and time than plain ones.
rss_limit_kb=400000
time_limit=30
if grep -q __asan_init "$vexscan"; then
  rss_limit_kb=3000000
  time_limit=60
fi
have_time=0
[ -x /usr/bin/time ] && have_time=1

# Every run is one assertion: it passes unless a failure was reported for
# its name (fail counts a name once).
runs=0
hung=""
# check NAME WANT_STATUS WANT_ERR CMD...: runs CMD with a timeout; WANT_ERR is
# the exact standard error, or "*" for any (warnings), or "vexdb-fatal" for
# nothing or one of vexdb's input messages. WANT_STATUS "0or1" accepts status
# 0 with an empty standard error, or status 1 with WANT_ERR.
check() {
  local name=$1 want_status=$2 want_err=$3
  shift 3
  runs=$((runs + 1))
  # A file that hung once is not run again in the other modes: the failure
  # is already reported, and the test stays within its time.
  local file=${!#}
  case " $hung " in
    *" $file "*)
      fail "$name" "not run: it hung in an earlier mode"
      return
      ;;
  esac
  local status
  if [ $have_time = 1 ]; then
    timeout -k 5 "$time_limit" /usr/bin/time -v -o time.txt "$@" >/dev/null 2>err.txt
    status=$?
    # GNU time reports a child killed by a signal in its own first line.
    if grep -q '^Command terminated by signal' time.txt; then
      fail "$name" "$(head -1 time.txt)"
      return
    fi
    local rss
    rss=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' time.txt)
    if [ -n "$rss" ] && [ "$rss" -gt "$rss_limit_kb" ]; then
      fail "$name" "peak RSS ${rss} kB over ${rss_limit_kb} kB"
    fi
  else
    timeout -k 5 "$time_limit" "$@" >/dev/null 2>err.txt
    status=$?
  fi
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    hung="$hung $file"
    fail "$name" "no end within ${time_limit} s"
    return
  fi
  if [ "$status" -gt 128 ]; then
    fail "$name" "killed by signal $((status - 128))"
    return
  fi
  if [ "$want_status" = 0or1 ]; then
    if [ "$status" = 0 ] && [ -s err.txt ]; then
      fail "$name" "status 0 with stderr: $(head -c 300 err.txt)"
    elif [ "$status" = 1 ] && [ "$(cat err.txt)" != "$want_err" ]; then
      fail "$name" "stderr: $(head -c 300 err.txt); want: $want_err"
    elif [ "$status" != 0 ] && [ "$status" != 1 ]; then
      fail "$name" "status $status, want 0 or 1"
    fi
    return
  fi
  if [ "$status" != "$want_status" ]; then
    fail "$name" "status $status, want $want_status; stderr: $(head -c 300 err.txt)"
    return
  fi
  case $want_err in
    '*') ;;
    vexdb-fatal)
      if [ -s err.txt ] && ! grep -qxE 'vexdb: (key cannot include blanks\.|data part not found\.|data part is null\.|primary key too long\.|primary key size == 0\.)' err.txt; then
        fail "$name" "unexpected stderr: $(head -c 300 err.txt)"
      fi
      ;;
    *)
      if [ "$(cat err.txt)" != "$want_err" ]; then
        fail "$name" "stderr: $(head -c 300 err.txt); want: $want_err"
      fi
      ;;
  esac
}

# --- inputs ------------------------------------------------------------------
mkdir in
printf 'main 1 a.c int main(void)\nhelper 2 a.c int helper(int)\nf 3 a.c f()\ng 4 a.c g()\n' |
  "$vexdb" -C VDEFS || { echo "cannot build VDEFS"; exit 1; }
# Bytes of every value, NULs and all, the same on every run: the program itself.
head -c 2000000 "$vexscan" >in/binary
{ for i in $(seq 2000); do printf 'int f%d(void)\0{ g(); }\n\0\0x\0 h() {}\n' "$i"; done; } >in/nul
yes 'int f(int x) { return g(x); } class A { }; ENTRY(e) call _g #if X ' | head -c 20000000 |
  tr -d '\n' >in/longline
printf '\n' >>in/longline
{ printf 'int '; head -c 5000000 /dev/zero | tr '\0' 'w'; printf '(void) { }\n'; } >in/longword
head -c 200000 /dev/zero | tr '\0' '{' >in/open
head -c 200000 /dev/zero | tr '\0' '}' >in/close
yes '#if X' | head -n 200000 >in/ifs
yes 'class A {' | head -n 200000 >in/classes
printf 'int f(void) { g(); }\n/* never closed\nint h(void) { }\n' >in/comment
printf 'int f(void) { g(); }\nchar *s = "never closed\nint h(void) { }\n' >in/dquote
printf "int f(void) { g(); }\nchar c = 'never closed\nint h(void) { }" >in/squote
yes 'int f(void)\r{\r  g();\r}\r#define M(x) x\r' | head -n 5000 | tr -d '\n' >in/cr

suffixes=".c .y .cc .java .s"
modes="default -r -s"
# -n: a tag line carries its whole line image, so tags on a 20 MB line would
# write gigabytes; warnings (-w) still run.
opts() { [ "$1" = default ] && echo "-bdetwn" || echo "-bdetwn $1"; }

for sfx in $suffixes; do
  for f in binary nul longline longword open close comment dquote squote cr; do
    cp "in/$f" "$f$sfx"
  done
  cp in/ifs "ifs$sfx"
  cp in/classes "classes$sfx"
  mkdir "dir$sfx"
done

# --- vexscan -------------------------------------------------------------------
for sfx in $suffixes; do
  case $sfx in
    .c | .y) if_msg="vexscan: #if stack over flow. [ifs$sfx]" if_status=1 ;;
    .cc) if_msg="vexscan: #if pifstack over flow. [ifs$sfx]" if_status=1 ;;
    *) if_msg='*' if_status=0 ;;
  esac
  # A .c file with the word class goes to the C++ parser.
  case $sfx in
    .c | .cc | .java) class_msg="vexscan: class stack over flow.[classes$sfx]" class_status=1 ;;
    *) class_msg='*' class_status=0 ;;
  esac
  for mode in $modes; do
    # shellcheck disable=SC2046
    set -- $(opts "$mode")
    for f in binary nul longline longword close comment dquote squote cr; do
      check "$f$sfx $mode" 0 '*' "$vexscan" "$@" "$f$sfx"
    done
    check "open$sfx $mode" 0 '*' bash -c 'ulimit -s 1024; exec "$@"' - "$vexscan" "$@" "open$sfx"
    # Java and assembler files have no conditional tracking.
    check "ifs$sfx $mode" "$if_status" "$if_msg" \
      bash -c 'ulimit -s 1024; exec "$@"' - "$vexscan" "$@" "ifs$sfx"
    check "classes$sfx $mode" "$class_status" "$class_msg" \
      bash -c 'ulimit -s 1024; exec "$@"' - "$vexscan" "$@" "classes$sfx"
    # A directory opens, but cannot be read: reported, status 1.
    check "dir$sfx $mode" 1 "vexscan: cannot read 'dir$sfx': Is a directory" "$vexscan" "$@" "dir$sfx"
  done
done

check "/dev/null" 0 '' "$vexscan" -bdetw /dev/null
check "/dev/null -r" 0 '' "$vexscan" -r /dev/null
ln -s /dev/null null.c
check "symlink to /dev/null" 0 '' "$vexscan" -bdetw null.c

# Paths of 511, 512 and 600 bytes: tok_path holds 511 and its NUL.
d1=$(printf 'd%.0s' $(seq 250))
d2=$(printf 'e%.0s' $(seq 250))
mkdir -p "$d1/$d2"
for sfx in $suffixes; do
  for len in 511 512 600; do
    pad=$((len - 502 - ${#sfx}))
    p="$d1/$d2/$(printf 'a%.0s' $(seq "$pad"))$sfx"
    [ ${#p} = "$len" ] || { runs=$((runs + 1)); fail "path $len$sfx" "built a path of ${#p} bytes"; continue; }
    printf 'int f(void) { g(); }\nclass A { void f() { g(); } };\n' >"$p"
    for mode in $modes; do
      # shellcheck disable=SC2046
      set -- $(opts "$mode")
      if [ "$len" = 511 ]; then
        check "path $len$sfx $mode" 0 '*' "$vexscan" "$@" "$p"
      else
        check "path $len$sfx $mode" 1 "vexscan: buffer overflow. strlimcpy(dist, '${p:512}', 512)." \
          "$vexscan" "$@" "$p"
      fi
    done
  done
done

# A definitions database that is not one.
mkdir baddb
head -c 100000 "$vexscan" >baddb/VDEFS
check "garbage VDEFS" 1 "vexscan: 'baddb/VDEFS' not found." env VDEFSDBPATH=baddb "$vexscan" -r nul.c

# --- vexdb ---------------------------------------------------------------------
key300=$(printf 'k%.0s' $(seq 300))
key301=$(printf 'q%.0s' $(seq 301))
printf '%s data\n' "$key300" >rec300
printf '%s data\n' "$key301" >rec301
{ printf 'big '; head -c 1000000 /dev/zero | tr '\0' 'x'; printf '\n'; } >rec1m
printf 'abc 1\0hidden tail\nxyz 3\n' >recnul
printf 'a\0b 1\n' >recnulkey

check "vexdb 300-byte key" 0 '' "$vexdb" -C db300 <rec300
check "vexdb 300-byte key read" 0 '' "$vexdb" -K "$key300" db300
[ "$("$vexdb" -K "$key300" db300)" = "$key300 data" ] || fail "vexdb 300-byte key read" "record not found back"
check "vexdb 301-byte key" 1 "vexdb: primary key too long." "$vexdb" -C db301 <rec301
check "vexdb 1 MB line" 0 '' "$vexdb" -C db1m <rec1m
"$vexdb" -K big db1m >got1m 2>/dev/null
cmp -s got1m rec1m || fail "vexdb 1 MB line" "the record read back differs from the line"
check "vexdb 1 MB line listed" 0 '' "$vexdb" -L2 db1m
check "vexdb NUL in data" 0 '' "$vexdb" -C dbnul <recnul
[ "$("$vexdb" dbnul)" = "$(printf 'abc 1\nxyz 3')" ] || fail "vexdb NUL in data" "a NUL does not end the line"
check "vexdb NUL in key" 1 "vexdb: data part not found." "$vexdb" -C dbnulkey <recnulkey
check "vexdb binary" 1 vexdb-fatal "$vexdb" -C dbbin <in/binary
for cmd in "" -L -L2 "-K x" "-K1 x" "-k a"; do
  # shellcheck disable=SC2086
  check "vexdb $cmd over a non-database" 1 "vexdb: cannot open 'baddb/VDEFS'." "$vexdb" $cmd baddb/VDEFS
done
# Every record line of the binary input that vexdb would take, loaded.
tr -d '\0' <in/binary | LC_ALL=C grep -aE '^ ?[^[:space:]]{1,299}[[:space:]]+[^[:space:]]' >recgood
check "vexdb binary lines" 0 '' "$vexdb" -C dbgood <recgood
for cmd in "" -L -L2 "-K1 x" "-D1 x" "-D x"; do
  # shellcheck disable=SC2086
  check "vexdb $cmd over binary records" 0 '' "$vexdb" $cmd dbgood
done

passed=$((runs - failed))
finish hostile
