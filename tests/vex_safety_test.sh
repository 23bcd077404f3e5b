#!/usr/bin/env bash
# vex under kill -9, concurrent writers and readers during an update. The
# processes are stopped at chosen points through VEX_TEST_PAUSE (they stop
# themselves with SIGSTOP) and the test waits for that state, never for a
# duration. Usage: $0 BUILD_DIR [TRIALS [SEED]]   (defaults: 24 trials, seed 1)
set -u
source "$(dirname "$0")/check.sh"
source "$(dirname "$0")/vexlib/tree.sh"
bin=$(cd "$1" && pwd)
vex=$bin/vex
trials=${2:-${VEX_TRIALS:-24}}
RANDOM=${3:-${VEX_SEED:-1}}
work=$(mktemp -d)
trap '[ "$BASHPID" = "$$" ] && { kill -9 $(jobs -p) 2>/dev/null; rm -rf "$work"; }' EXIT
mkdir "$work/t"
cd "$work/t" || exit 2

# What vex answers about the tree in $1, written to $2.q, and the records of
# its VDEFS to $2.db.
answers() {
  (cd "$1" && { "$vex" def -p '' --json; echo "-- use"; "$vex" use -p '' --json; } 2>/dev/null) > "$2.q"
  (cd "$1" && "$bin/vexdb" VDEFS | sort) > "$2.db"
}
# The answers of a fresh index of a copy of the tree.
fresh() {
  rm -rf "$work/fresh" && mkdir "$work/fresh"
  tar cf - --exclude=./.vex --exclude=./VDEFS . |
    (cd "$work/fresh" && tar xf -)
  (cd "$work/fresh" && "$vex" index -q -j 2)
  answers "$work/fresh" "$1"
}
same() { cmp -s "$1.q" "$2.q" && cmp -s "$1.db" "$2.db"; }

# A paused vex says so on this FIFO ("paused PID"); the subshell that runs it
# says "ended STATUS" when it has ended, and ends with vex's status. The test holds the FIFO open both ways, so
# neither side's open blocks and reads never meet its end.
mkfifo "$work/pause"
exec 7<>"$work/pause"
# run_paused STAGE ARGS...: starts vex ARGS in the background, to pause at
# STAGE; waits until it has paused (vpid is its pid) or ended (vpid empty).
run_paused() {
  local stage=$1 word
  shift
  (VEX_TEST_PAUSE=$stage VEX_TEST_PAUSE_FIFO=$work/pause "$vex" "$@" 2>/dev/null
    st=$?
    echo "ended $st" >&7
    exit $st) &
  runner=$!
  read -r -u 7 word vpid
  [ "$word" = paused ] || vpid=
}
# finish_paused: waits for the runner of run_paused and takes its last line.
finish_paused() {
  local word
  wait "$runner"
  [ -z "$vpid" ] || read -r -u 7 word
}

# Waits until process $1 sleeps in a lock wait (60 s at most), looking again
# at once.
wait_blocked() {
  local end=$((SECONDS + 60)) w
  while [ "$SECONDS" -lt "$end" ]; do
    [ -e "/proc/$1" ] || return 1
    w=
    read -r w <"/proc/$1/wchan" 2>/dev/null  # no newline at its end: status 1
    case $w in *flock* | *locks_lock*) return 0 ;; esac
    grep -q 'locks_lock\|flock' "/proc/$1/stack" 2>/dev/null && return 0
  done
  return 1
}

for ((i = 0; i < 30; i++)); do tree_file "$(tree_new_path)"; done
"$vex" index -q -j 2 || exit 1
answers "$work/t" "$work/old"

# kill -9 at a chosen point of an update or a full build; the next query
# answers as the old index or as the new one, and the next update as a
# fresh index.
bad=0
for ((n = 1; n <= trials; n++)); do
  # The old index, to be asked about the tree as it will stand: refs and
  # symbols show the source's current lines.
  rm -rf "$work/oldidx" && mkdir "$work/oldidx"
  cp -a VDEFS .vex "$work/oldidx"/
  for ((k = RANDOM % 3; k >= 0; k--)); do tree_mutate; done
  fresh "$work/new"
  rm -rf "$work/oldview" && cp -a "$work/fresh" "$work/oldview"
  (cd "$work/oldview" && rm -rf .vex && cp -a "$work/oldidx"/. .)
  answers "$work/oldview" "$work/old"
  # The stages of a full build (scan, switch, rename) and of an update
  # (scan, vdefs, commit, rename); a stage the run does not pass lets it end.
  case $((RANDOM % 5)) in
  0) stage=scan:$((1 + RANDOM % 30)) ;;
  1) stage=vdefs:1 ;;
  2) stage=commit:1 ;;
  3) stage=switch:1 ;;
  4) stage=rename:1 ;;
  esac
  if [ $((RANDOM % 2)) = 0 ]; then cmd=(update -q -j 2); else cmd=(index --full -q -j 2); fi
  what="trial $n ($stage, ${cmd[*]})"
  run_paused "$stage" "${cmd[@]}"
  [ -z "$vpid" ] || kill -9 "$vpid"
  finish_paused
  answers "$work/t" "$work/got"
  if ! cmp -s "$work/got.q" "$work/old.q" && ! cmp -s "$work/got.q" "$work/new.q"; then
    echo "FAIL: $what: a query after the kill answered neither as the old index nor as the new"
    bad=1
  fi
  if ! "$vex" update -q -j 2 2>/dev/null; then
    echo "FAIL: $what: the update after the kill failed"
    bad=1
  fi
  left=$(cd "$work/t" && ls -d .vex/build.* .vex/VDEFS.next .vex/.VDEFS.next.* .vex/current.* 2>/dev/null)
  gens=$(cd "$work/t" && ls -d .vex/gen.* | wc -l)
  [ "$gens" = 1 ] || left="$left $gens generations"
  if [ -n "$left" ]; then
    echo "FAIL: $what: the update after the kill left $left behind"
    bad=1
  fi
  answers "$work/t" "$work/got"
  if ! same "$work/got" "$work/new"; then
    echo "FAIL: $what: after the kill and an update the index is not as a fresh one"
    diff "$work/new.q" "$work/got.q" | head -10
    bad=1
  fi
done
check "kill -9 at $trials points: old or new answers, then as a fresh index, nothing left behind" [ "$bad" = 0 ]

# A second writer waits for the first, or with --no-wait fails at once; a
# query waits while a writer puts its change into place, then answers as the
# new index.
tree_mutate
tree_mutate
echo 'int vex_safety_new(void) { return 1; }' >>d0/safety.c
fresh "$work/new"
run_paused rename:1 update -q -j 2
writer=$runner
check "the writer pauses while putting its change into place" [ -n "$vpid" ]
"$vex" update --no-wait -q 2>"$work/err"
check "--no-wait fails with status 2 while a writer runs" [ $? = 2 ]
check "--no-wait says why" grep -q 'another index or update is running' "$work/err"
"$vex" update -q -j 2 2>/dev/null &
second=$!
check "a second writer waits for the lock" wait_blocked $second
(cd "$work/t" && exec "$vex" use -p '' --json >"$work/during.out" 2>/dev/null) &
reader=$!
check "a query waits while the writer puts its change into place" wait_blocked $reader
kill -CONT "$vpid"
wait "$writer"
check "the stopped writer finishes" [ $? = 0 ]
read -r -u 7 _
wait $second
check "the second writer finishes" [ $? = 0 ]
wait $reader
(cd "$work/t" && "$vex" use -p '' --json) > "$work/after.out" 2>/dev/null
check "the waiting query answers as the new index" cmp -s "$work/during.out" "$work/after.out"
answers "$work/t" "$work/got"
check "after two writers the index is as a fresh one" same "$work/got" "$work/new"

# Two updates started together.
tree_mutate
tree_mutate
fresh "$work/new"
"$vex" update -q -j 2 &
a=$!
"$vex" update -q -j 2 &
b=$!
wait $a
sa=$?
wait $b
sb=$?
check "two concurrent updates succeed" [ "$sa$sb" = 00 ]
answers "$work/t" "$work/got"
check "after two concurrent updates the index is as a fresh one" same "$work/got" "$work/new"
finish "vex safety"
