#!/usr/bin/env bash
# A write of standard output that fails is a failure of the run: on a full
# device (/dev/full) and into a pipe whose reader is gone while SIGPIPE is
# ignored, every command of vexscan and vexdb that writes standard output ends
# with "<program>: cannot write to standard output: <reason>" and status 1,
# and stops at the failure instead of running to the end. With the default
# SIGPIPE the signal still ends the run. Usage: $0 BUILD_DIR
set -u
source "$(dirname "$0")/check.sh"
bin=$(cd "$1" && pwd)
vexscan=$bin/vexscan
vexdb=$bin/vexdb
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

full="No space left on device"
broken="Broken pipe"

# 200 files of 1000 definitions each, about 12 MB of tag lines: far more than
# any buffer or pipe holds, so a run that goes on after the failure shows.
awk 'BEGIN { for (f = 1; f <= 200; f++) { name = sprintf("f%03d.c", f)
  for (i = 1; i <= 1000; i++) printf "int fn_%d_%d(void) { return %d; }\n", f, i, i > name
  close(name) } }'
files=(f*.c)
printf 'int f(void) { return 0; }\n' >small.c

# Records under 50,000 keys plus 50,000 of the one key k, all with the second
# field x: each reading command prints megabytes.
awk 'BEGIN { for (i = 1; i <= 50000; i++) { printf "name%06d x %d\n", i, i; printf "k x %d\n", i } }' |
  "$vexdb" -C db

# status_and_err NAME WANT_STATUS WANT_LAST_ERR_LINE: the run's status (in
# $st) and the last line of err.txt.
status_and_err() {
  check "$1: status" test "$st" -eq "$2"
  check "$1: message" test "$(tail -n 1 err.txt)" = "$3"
}

# Into /dev/full: the failure at a flush during the run, or at the flush at
# exit for output that fits the buffer.
full_case() {  # WANT_LAST_ERR_LINE COMMAND...
  local want=$1
  shift
  "$@" >/dev/full 2>err.txt
  st=$?
  status_and_err "$* >/dev/full" 1 "$want"
}
full_case "vexscan: cannot write to standard output: $full" "$vexscan" small.c
full_case "vexscan: cannot write to standard output: $full" "$vexscan" "${files[@]}"
full_case "vexscan: cannot write to standard output: $full" "$vexscan" --help
full_case "vexscan: cannot write to standard output: $full" "$vexscan" --version
full_case "vexscan: cannot write to standard output: $full" "$vexscan" --check
for cmd in "" -L -L2 "-K k" "-K name000001" "-K1 x" "-k name0001" --help --version; do
  # shellcheck disable=SC2086  # the command is zero to two words
  full_case "vexdb: cannot write to standard output: $full" "$vexdb" $cmd db
done

# A command that writes nothing on standard output is not affected.
printf 'a 1\n' | "$vexdb" -C small.db >/dev/full 2>err.txt
st=$?
check "vexdb -C >/dev/full: status" test "$st" -eq 0
check "vexdb -C >/dev/full: no message" test ! -s err.txt

# Stopped at the failure: -v names each file on standard error as it begins.
"$vexscan" -v "${files[@]}" >/dev/full 2>err.txt
check "vexscan >/dev/full stops early" test "$(grep -c "^suffix '.c'" err.txt)" -lt 10

# The reader gone, SIGPIPE ignored: EPIPE, status 1, stopped early.
env --ignore-signal=PIPE "$vexscan" -v "${files[@]}" 2>err.txt | head -c 1 >/dev/null
st=${PIPESTATUS[0]}
status_and_err "vexscan | head, SIGPIPE ignored" 1 "vexscan: cannot write to standard output: $broken"
check "vexscan | head stops early" test "$(grep -c "^suffix '.c'" err.txt)" -lt 10

# With the default action the signal ends the run, as before, without a word.
env --default-signal=PIPE "$vexscan" "${files[@]}" 2>err.txt | head -c 1 >/dev/null
st=${PIPESTATUS[0]}
check "vexscan | head, SIGPIPE default: killed by it" test "$st" -eq $((128 + 13))
check "vexscan | head, SIGPIPE default: no message" test ! -s err.txt

# vexdb: how far a reading command got shows only in its system calls; under
# strace, a command that stops at the failure makes exactly one write that
# fails with EPIPE, one that runs to the end makes hundreds. LeakSanitizer
# cannot run under strace.
if strace -o /dev/null true 2>/dev/null; then
  for cmd in "" -L -L2 "-K k" "-K1 x" "-k name0"; do
    # shellcheck disable=SC2086
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
      strace -o trace.txt -e trace=write env --ignore-signal=PIPE "$vexdb" $cmd db 2>err.txt |
      head -c 1 >/dev/null
    st=${PIPESTATUS[0]}
    status_and_err "vexdb $cmd | head, SIGPIPE ignored" 1 \
      "vexdb: cannot write to standard output: $broken"
    check "vexdb $cmd | head stops early" test "$(grep -c '^write(1,.* = -1 EPIPE' trace.txt)" -eq 1
  done
else
  echo "SKIP: strace cannot run here; vexdb's early stop is not checked"
  for cmd in "" -L -L2 "-K k" "-K1 x" "-k name0"; do
    # shellcheck disable=SC2086
    env --ignore-signal=PIPE "$vexdb" $cmd db 2>err.txt | head -c 1 >/dev/null
    st=${PIPESTATUS[0]}
    status_and_err "vexdb $cmd | head, SIGPIPE ignored" 1 \
      "vexdb: cannot write to standard output: $broken"
  done
fi

finish write_errors
