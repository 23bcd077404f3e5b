#!/usr/bin/env bash
# Signals during vexdb -C: the run stops between records with status 1, the
# file is closed normally (it verifies, mode 0644) and holds exactly a prefix
# of the input, with every line read before the signal. A SIGKILL, which
# cannot be caught, leaves the file of the last sync, which verifies too.
# Usage: $0 BUILD_DIR
#
# No step waits a fixed time for vexdb: each waits for what it needs to see in
# /proc (the handlers installed, so much input read, the process blocked in a
# read or stopped), with a generous limit only as a safety net. Background
# jobs of a non-interactive shell start with SIGINT and SIGQUIT ignored, so a
# signal sent before vexdb installs its handlers would be lost.
set -u
source "$(dirname "$0")/check.sh"
bin=$(cd "$1" && pwd)
vexdb=$bin/vexdb
vexdb_exe=$(readlink -f "$vexdb")
work=$(mktemp -d)
# Only the test's own shell cleans up: a background child signalled before it
# runs its program would otherwise run this trap too.
trap '[ "$BASHPID" = "$$" ] && rm -rf "$work"' EXIT
cd "$work" || exit 2

# Safety net for every wait, in seconds: far beyond what a sound run needs
# even sanitized on a loaded machine.
limit=${VEX_SIGNAL_WAIT_LIMIT:-180}

# gen N: the first N of an endless series of unique lines in no key order;
# N = 0 never ends (SIGPIPE, restored even where the caller ignores it, ends
# the generator once its reader has gone).
gen() {
  env --default-signal=PIPE awk -v n="$1" 'BEGIN { for (i = 1; n == 0 || i <= n; i++)
    printf "name%d %d src/f%d.c int name%d(void) { return %d; }\n", (i * 7919) % 100003, i, i % 97, i, i }'
}
gen 1000000 > lines
total=$(wc -l < lines)
size=$(stat -c %s lines)

# The database's records are exactly the first N input lines, N > 0.
is_prefix() {
  "$vexdb" "$1" | sort > got
  local n
  n=$(wc -l < got)
  [ "$n" -gt 0 ] || return 1
  gen "$n" | sort | cmp -s - got
}

# The database holds at least N records.
holds_at_least() { [ "$("$vexdb" "$2" | wc -l)" -ge "$1" ]; }

# The database's records are distinct input lines.
is_subset() {
  "$vexdb" "$1" | sort > got
  [ -z "$(uniq -d got)" ] && [ -z "$(sort lines | comm -13 - got)" ]
}

# --- what /proc shows of a running vexdb ---------------------------------------
sigmask=0
for s in HUP INT QUIT TERM; do
  sigmask=$((sigmask | 1 << ($(kill -l "$s") - 1)))
done

# proc_field FILE KEY: the value after "KEY" on its line of FILE, in REPLY.
# Shell builtins only, so that a poll costs no process.
proc_field() {
  REPLY=
  local k v
  {
    while read -r k v; do
      if [ "$k" = "$2" ]; then
        REPLY=$v
        return 0
      fi
    done < "$1"
  } 2>/dev/null
  return 1
}
# proc_state PID: the process's state letter (R, S, T, Z, ...), in REPLY.
proc_state() {
  REPLY=
  local _pid _comm
  { read -r _pid _comm REPLY _ < "/proc/$1/stat"; } 2>/dev/null
}
alive() { proc_state "$1" && [ -n "$REPLY" ] && [ "$REPLY" != Z ]; }
is_stopped() { proc_state "$1" && [ "$REPLY" = T ]; }
# PID runs vexdb (not the shell that forked it) and catches all four signals.
catching() {
  [ "$(readlink "/proc/$1/exe" 2>/dev/null)" = "$vexdb_exe" ] || return 1
  proc_field "/proc/$1/status" SigCgt: || return 1
  (((0x$REPLY & sigmask) == sigmask))
}
# catching, and at least N bytes read in all.
has_read() { catching "$1" && proc_field "/proc/$1/io" rchar: && [ "$REPLY" -ge "$2" ]; }
# catching, and its standard input (a file) read up to offset N.
input_at() { catching "$1" && proc_field "/proc/$1/fdinfo/0" pos: && [ "$REPLY" -ge "$2" ]; }
# catching, and blocked in a read (system call 0) of its standard input.
idle_on_stdin() {
  catching "$1" || return 1
  local nr fd
  { read -r nr fd _ < "/proc/$1/syscall"; } 2>/dev/null
  [ "$nr" = 0 ] && [ "$fd" = 0x0 ]
}

# until_ready PID COND ARGS...: polls until COND PID ARGS... holds (status 0),
# the process has ended (2) or the safety limit passed (1).
until_ready() {
  local pid=$1 end=$((SECONDS + limit))
  shift
  # Builtins only, no pause between looks: the state is read again at once.
  until "$1" "$pid" "${@:2}"; do
    alive "$pid" || return 2
    [ "$SECONDS" -lt "$end" ] || return 1
  done
}

# reap PID: waits for the process to end and leaves its status in $st (a
# hang is ended by the test runner's timeout).
reap() {
  wait "$1"
  st=$?
}

# --- signals during a load that cannot end on its own ---------------------------
# The input never ends, so only the signal can stop the run. It is sent once
# vexdb has read 2 MB: a pipe hands over at most 64 KB a read, so by then
# well over 10,000 lines are in its hands, and all of them must be stored.
for sig in INT TERM HUP QUIT; do
  rm -f s.db
  gen 0 | "$vexdb" -C s.db &
  pid=$!
  until_ready "$pid" has_read $((2 << 20))
  ready=$?
  check "$sig sent while loading" test $ready -eq 0
  [ $ready -eq 0 ] && kill -s "$sig" "$pid"
  reap "$pid"
  check "$sig status 1" test "$st" -eq 1
  check "$sig verifies" db5.3_verify -q s.db
  check "$sig mode 0644" test "$(stat -c %a s.db 2>/dev/null)" = 644
  check "$sig prefix" is_prefix s.db
  check "$sig keeps the lines read" holds_at_least 10000 s.db
done

# --- a signal while waiting on an idle input -----------------------------------
# The line is in the pipe before vexdb starts, so once vexdb is blocked in a
# read it has taken that line. The pipe's writer stays open throughout: the
# run can only end through the signal, which must stop it at once rather
# than leave it waiting for more input; the line read is kept.
rm -f s.db
mkfifo idle.fifo
exec 3<>idle.fifo
printf 'first 1\n' >&3
"$vexdb" -C s.db < idle.fifo 3>&- &
pid=$!
until_ready "$pid" idle_on_stdin
ready=$?
check "idle stdin reached" test $ready -eq 0
[ $ready -eq 0 ] && kill -INT "$pid"
reap "$pid"
exec 3>&-
check "idle stdin status 1" test "$st" -eq 1
check "idle stdin keeps line" test "$("$vexdb" s.db)" = "first 1"

# --- -D by field, interrupted ------------------------------------------------
# The scan stops between records, the file is closed normally and only
# matching records are gone. To be independent of the machine's speed, vexdb
# is stopped (SIGSTOP) once it has read a tenth of the file in its scan,
# watched with builtins only so that the stop follows the reading at once; the
# amount read while it is stopped shows where it is. Before the scan vexdb
# checks the file's pages and copies it, so the scan's reads are the last
# `dbsize` bytes of all it reads: a first, whole run measures that total (a
# zombie's /proc/PID/io still holds it). Only a stop
# in the first 80% of the scan is used: a later one (or a scan that ended
# first) is let run to the end and the round repeated.
"$vexdb" -C d0.db < lines
dbsize=$(stat -c %s d0.db)
match=$(grep -c ' src/f5\.c ' lines)
cp d0.db d.db
"$vexdb" -D2 src/f5.c d.db &
pid=$!
reads=0
while proc_field "/proc/$pid/io" rchar:; do
  reads=$REPLY
  proc_state "$pid" && [ "$REPLY" = Z ] && break
done
wait "$pid"
scan_start=$((reads > dbsize ? reads - dbsize : 0))
interrupted=no
for attempt in 1 2 3 4 5; do
  cp d0.db d.db
  "$vexdb" -D2 src/f5.c d.db &
  pid=$!
  if until_ready "$pid" catching; then
    end=$((SECONDS + limit))
    while alive "$pid" && [ "$SECONDS" -lt "$end" ] &&
      proc_field "/proc/$pid/io" rchar: && [ "$REPLY" -lt $((scan_start + dbsize / 10)) ]; do
      :
    done
    kill -STOP "$pid" 2>/dev/null
    until_ready "$pid" is_stopped
    if proc_field "/proc/$pid/io" rchar: && [ "$REPLY" -lt $((scan_start + dbsize * 8 / 10)) ]; then
      kill -TERM "$pid"
      interrupted=yes
    fi
    kill -CONT "$pid" 2>/dev/null
  fi
  reap "$pid"
  [ $interrupted = yes ] && break
  echo "delete attempt $attempt: the scan was too far on (status $st); again"
  check "delete attempt $attempt ran to the end" test "$st" -eq 0
done
check "delete interrupted in the first 80%" test $interrupted = yes
check "delete interrupted status 1" test "$st" -eq 1
check "delete verifies" db5.3_verify -q d.db
"$vexdb" d.db | sort > left
check "delete removed only matches" test -z "$(sort lines | grep -v ' src/f5\.c ' | comm -23 - left)"
check "delete kept no other line" test -z "$(sort lines | comm -13 - left)"
check "delete stopped early" test "$(wc -l < left)" -gt $((total - match))

# --- random moments ----------------------------------------------------------
# Each round interrupts a load with SIGINT, SIGTERM or SIGHUP once it has read
# its input up to a random offset (a load that finished first ends with status
# 0). A stress run (scripts/interrupt_stress.sh) sets VEX_STRESS_ROUNDS=20 and
# also kills loads with SIGKILL; the default keeps the test short.
rounds=${VEX_STRESS_ROUNDS:-2}
for round in $(seq "$rounds"); do
  sig=$(shuf -n 1 -e INT TERM HUP)
  # Past the first 1 MB read, so that lines have been taken.
  at=$(((2 << 20) + (size - (2 << 20)) * RANDOM / 32768))
  rm -f r.db
  "$vexdb" -C r.db < lines &
  pid=$!
  until_ready "$pid" input_at "$at"
  ready=$?
  check "round $round $sig@$at reached" test $ready -ne 1
  [ $ready -eq 0 ] && kill -s "$sig" "$pid" 2>/dev/null
  reap "$pid"
  check "round $round $sig@$at status" test "$st" -eq 1 -o "$st" -eq 0
  check "round $round $sig@$at verifies" db5.3_verify -q r.db
  check "round $round $sig@$at mode 0644" test "$(stat -c %a r.db 2>/dev/null)" = 644
  check "round $round $sig@$at prefix" is_prefix r.db

  # SIGKILL cannot be caught: the load is written into a new file beside the
  # name and renamed in only once complete, so the name holds either nothing
  # (it was removed first) or a whole database of input lines, none twice.
  [ -n "${VEX_STRESS_ROUNDS:-}" ] || continue
  at=$((size * RANDOM / 32768))
  rm -f r.db
  "$vexdb" -C r.db < lines &
  pid=$!
  until_ready "$pid" input_at "$at"
  [ $? -eq 1 ] && check "round $round KILL@$at reached" false
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if [ -e r.db ]; then
    check "round $round KILL@$at verifies" db5.3_verify -q r.db
    check "round $round KILL@$at records are input lines" is_subset r.db
  fi
done

finish vexdb_signal
