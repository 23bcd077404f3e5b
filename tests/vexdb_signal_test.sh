#!/usr/bin/env bash
# Signals during vexdb -C: the run stops between records with status 1, the
# file is closed normally (it verifies, mode 0644) and holds exactly a prefix
# of the input. A SIGKILL, which cannot be caught, leaves the file of the last
# sync, which verifies too. Usage: $0 BUILD_DIR
set -u
source "$(dirname "$0")/check.sh"
bin=$(cd "$1" && pwd)
vexdb=$bin/vexdb
work=$(mktemp -d)
# Only the test's own shell cleans up: a background child signalled before it
# runs its program would otherwise run this trap too.
trap '[ "$BASHPID" = "$$" ] && rm -rf "$work"' EXIT
cd "$work" || exit 2

# Unique lines in no key order, produced slowly enough (through a pipe) that
# the signal finds vexdb still reading.
gen() {
  awk 'BEGIN { for (i = 1; i <= 1000000; i++)
    printf "name%d %d src/f%d.c int name%d(void) { return %d; }\n", (i * 7919) % 100003, i, i % 97, i, i }'
}
gen > lines

# The database's records are exactly the first N input lines, N > 0 when
# `some` is given.
is_prefix() {
  "$vexdb" "$1" | sort > got
  local n
  n=$(wc -l < got)
  [ "$n" -gt 0 ] || [ "${2:-}" != some ] || return 1
  head -n "$n" lines | sort | cmp -s - got
}

# The database's records are distinct input lines.
is_subset() {
  "$vexdb" "$1" | sort > got
  [ -z "$(uniq -d got)" ] && [ -z "$(sort lines | comm -13 - got)" ]
}

for sig in INT TERM HUP QUIT; do
  rm -f s.db
  gen | "$vexdb" -C s.db &
  pid=$!
  sleep 0.4
  kill -s "$sig" "$pid"
  wait "$pid"
  st=$?
  check "$sig status 1" test "$st" -eq 1
  check "$sig verifies" db5.3_verify -q s.db
  check "$sig mode 0644" test "$(stat -c %a s.db 2>/dev/null)" = 644
  check "$sig prefix" is_prefix s.db
  check "$sig stopped early" test "$("$vexdb" s.db | wc -l)" -lt 1000000
done

# A signal while waiting on an idle input stops at once; the line read is kept.
rm -f s.db
sh -c 'printf "first 1\n"; sleep 5' | "$vexdb" -C s.db &
pid=$!
sleep 0.3
kill -INT "$pid"
gone=no
for _ in $(seq 20); do  # up to two seconds
  if ! kill -0 "$pid" 2>/dev/null; then
    gone=yes
    break
  fi
  sleep 0.1
done
check "idle stdin stops at once" test $gone = yes
wait "$pid"
check "idle stdin status 1" test $? -eq 1
check "idle stdin keeps line" test "$("$vexdb" s.db)" = "first 1"

# -D by field, interrupted: the scan stops between records, the file is
# closed normally and only matching records are gone.
"$vexdb" -C d.db < lines
total=$(wc -l < lines)
match=$(grep -c ' src/f5\.c ' lines)
"$vexdb" -D2 src/f5.c d.db &
pid=$!
sleep 0.1  # the whole scan takes about 0.4 s
kill -TERM "$pid"
wait "$pid"
check "delete interrupted status 1" test $? -eq 1
check "delete verifies" db5.3_verify -q d.db
left=$("$vexdb" d.db | wc -l)
check "delete removed only matches" test "$left" -ge $((total - match)) -a "$left" -le "$total"
check "delete stopped early" test "$left" -gt $((total - match))

# Random moments: each round interrupts a load with SIGINT, SIGTERM or SIGHUP
# after a random delay. A stress run (scripts/interrupt_stress.sh) sets
# VEX_STRESS_ROUNDS=20 and also kills loads with SIGKILL; the default keeps
# the test short.
rounds=${VEX_STRESS_ROUNDS:-2}
for round in $(seq "$rounds"); do
  sig=$(shuf -n 1 -e INT TERM HUP)
  delay=$(awk -v r="$RANDOM" 'BEGIN { printf "%.2f", 0.05 + (r % 200) / 100 }')
  rm -f r.db
  "$vexdb" -C r.db < lines &
  pid=$!
  sleep "$delay"
  kill -s "$sig" "$pid" 2>/dev/null
  wait "$pid"
  st=$?
  # A load that finished before the signal came ends with status 0.
  check "round $round $sig@$delay status" test "$st" -eq 1 -o "$st" -eq 0
  check "round $round $sig@$delay verifies" db5.3_verify -q r.db
  check "round $round $sig@$delay mode 0644" test "$(stat -c %a r.db 2>/dev/null)" = 644
  check "round $round $sig@$delay prefix" is_prefix r.db

  # SIGKILL cannot be caught: the file is what the last sync wrote, plus any
  # pages the library wrote back since. Records are stored in key order
  # within a batch, so what survives is whole earlier batches and part of the
  # current one: every record must be an input line, none twice.
  [ -n "${VEX_STRESS_ROUNDS:-}" ] || continue
  delay=$(awk -v r="$RANDOM" 'BEGIN { printf "%.2f", 0.05 + (r % 200) / 100 }')
  rm -f r.db
  "$vexdb" -C r.db < lines &
  pid=$!
  sleep "$delay"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if [ -e r.db ]; then
    check "round $round KILL@$delay verifies" db5.3_verify -q r.db
    check "round $round KILL@$delay records are input lines" is_subset r.db
  fi
done

finish vexdb_signal
