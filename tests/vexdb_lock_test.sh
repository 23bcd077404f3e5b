#!/usr/bin/env bash
# Readers and writers of one database: a reader never keeps a writer waiting
# (nor a pipeline that reads a database into a writer of it), writers take
# turns, and a signal ends a writer's wait for the lock at once with status 1
# and the database unchanged.
#   tests/vexdb_lock_test.sh BUILD_DIR
# No step waits a fixed time: each waits for the state it needs in /proc (a
# reader blocked writing into a full pipe, a writer blocked in flock), with a
# generous limit only as a safety net.
set -u
source "$(dirname "$0")/check.sh"
bin=$(cd "${1:?usage: vexdb_lock_test.sh BUILD_DIR}" && pwd)
vexdb=$bin/vexdb
source "$(dirname "$0")/../scripts/sanitizer_env.sh"
export LC_ALL=C
command -v flock >/dev/null || { echo "flock(1) not found: skipped"; exit 77; }

work=$(mktemp -d)
# Only the test's own shell cleans up (a background child runs no trap).
trap '[ "$BASHPID" = "$$" ] && rm -rf "$work"' EXIT
cd "$work" || exit 2
limit=${VEX_LOCK_WAIT_LIMIT:-120}

# Waits until process $1 sleeps in the kernel function matching $2 (a
# pattern of /proc/PID/wchan or a line of /proc/PID/stack).
wait_in() {
  local end=$((SECONDS + limit)) w
  while [ "$SECONDS" -lt "$end" ]; do
    [ -e "/proc/$1" ] || return 1
    w=
    read -r w <"/proc/$1/wchan" 2>/dev/null  # no newline at its end: status 1
    [[ $w =~ $2 ]] && return 0
    grep -Eq "$2" "/proc/$1/stack" 2>/dev/null && return 0
  done
  return 1
}

# Waits until process $1 has ended (a zombie, or gone).
wait_ended() {
  local end=$((SECONDS + limit)) st
  while [ "$SECONDS" -lt "$end" ]; do
    st=$(cut -d')' -f2 "/proc/$1/stat" 2>/dev/null) || return 0
    [[ $st == " Z"* ]] && return 0
  done
  return 1
}

# Waits until another process holds a lock on $1.
wait_locked() {
  local end=$((SECONDS + limit))
  while [ "$SECONDS" -lt "$end" ]; do
    flock -n -s "$1" true || return 0
  done
  return 1
}

# Records with keys of 250 bytes: 300 of them fill more than a pipe's buffer.
awk 'BEGIN { for (i = 1; i <= 300; i++) { k = sprintf("k%03d", i); while (length(k) < 250) k = k "x"
  printf "%s %d line %d\n", k, i, i } }' > recs
"$vexdb" -C db < recs
printf 'new1 1 x\nnew2 2 y\n' > two

# 1. A reader blocked on its output (the pipe full, its reader asleep) keeps
# the database open: -A, -D and -C of that database end all the same, and the
# reader then prints the old records, whole.
mkfifo go
"$vexdb" -L db > >(read -r first; read -r _ < go; cat > /dev/null) &
reader=$!
check "reader blocked on a full pipe" wait_in "$reader" 'pipe_write|pipe_wait'
timeout -k 5 "$limit" "$vexdb" -A db < two
check "-A beside a reader: status 0" test $? -eq 0
timeout -k 5 "$limit" "$vexdb" -D "$(head -n 1 recs | cut -d' ' -f1)" db
check "-D beside a reader: status 0" test $? -eq 0
timeout -k 5 "$limit" "$vexdb" -C db2 < recs && timeout -k 5 "$limit" "$vexdb" -C db < two
check "-C beside a reader: status 0" test $? -eq 0
check "the reader still runs" kill -0 "$reader"
echo > go
wait "$reader"
check "the reader's status" test $? -eq 0
check "the database holds what the last writer wrote" test "$("$vexdb" db)" = "$(cat two)"

# 2. Pipelines that read a database into writers of it end: one writer a
# record (24 records of 4000 bytes: more than a pipe holds), and one writer
# at the end of the input.
awk 'BEGIN { for (i = 1; i <= 24; i++) { printf "long%02d ", i; for (j = 0; j < 400; j++) printf "0123456789"; print "" } }' > long
"$vexdb" -C db3 < long
timeout -k 5 "$limit" bash -c '"$1" db3 | while read -r k _; do "$1" -D "$k" db3 || exit 1; done' _ "$vexdb"
check "db | while read k rest; do -D k db: status 0" test $? -eq 0
check "db | ... -D: every record deleted" test -z "$("$vexdb" db3)"
cp db2 db
timeout -k 5 "$limit" bash -c '"$1" db | sed s/line/LINE/ | "$1" -A db' _ "$vexdb"
check "db | sed | -A db: status 0" test $? -eq 0
check "db | sed | -A db: both" test "$("$vexdb" db | grep -c LINE)" -eq 300

# 3. A signal ends the wait for the lock that another writer holds: status 1
# at once, the database and its directory as they were.
mkfifo hold
flock -x db2 sh -c 'read -r _ < hold' &
holder=$!
check "the lock is held" wait_locked db2
cp db2 before
for cmd in "-A" "-D k001" "-C"; do
  for sig in INT TERM HUP QUIT; do
    # shellcheck disable=SC2086  # the command is one or two words
    "$vexdb" $cmd db2 < two &
    pid=$!
    if ! wait_in "$pid" 'flock|locks_lock'; then
      fail "vexdb $cmd waits for the lock"
      kill -KILL "$pid"
      wait "$pid"
      continue
    fi
    kill -s "$sig" "$pid"
    if ! wait_ended "$pid"; then
      fail "vexdb $cmd, SIG$sig in the lock wait: still running"
      kill -KILL "$pid"
    fi
    wait "$pid"
    check "vexdb $cmd, SIG$sig in the lock wait: status 1" test $? -eq 1
    check "vexdb $cmd, SIG$sig in the lock wait: unchanged" cmp -s before db2
    check "vexdb $cmd, SIG$sig in the lock wait: no new file" \
      test -z "$(find . -maxdepth 1 -name '.db2.vexdb-*' -print -quit)"
  done
done
check "the lock is still held" wait_locked db2
echo > hold
wait "$holder"
finish vexdb_lock
