#!/usr/bin/env bash
# Database files under stress: concurrent writers, readers during a load, a
# full file system, closed standard descriptors, FIFOs, kill -9 at random
# moments of -C, -A and -D, and damaged database files. The old records must
# survive every failure, every file must pass db5.3_verify, and no run may end
# through a signal or hang.
#   tests/vexdb_safety_test.sh BUILD_DIR
# VEX_SAFETY_ROUNDS (default 3) sets the rounds of the random parts;
# scripts/vexdb_safety.sh runs them 20 times.
set -u
source "$(dirname "$0")/check.sh"
bin=$(cd "${1:?usage: vexdb_safety_test.sh BUILD_DIR}" && pwd)
vexdb=$bin/vexdb
vexscan=$bin/vexscan
rounds=${VEX_SAFETY_ROUNDS:-3}
source "$(dirname "$0")/../scripts/sanitizer_env.sh"
export LC_ALL=C

work=$(mktemp -d)
mnt=
# Only the test's own shell cleans up (a background child runs no trap).
trap '[ "$BASHPID" = "$$" ] && { [ -n "$mnt" ] && umount "$mnt"; rm -rf "$work"; }' EXIT
cd "$work" || exit 2

# n record lines with keys <prefix>000001 ...
gen() {
  awk -v p="$1" -v n="$2" 'BEGIN { for (i = 1; i <= n; i++)
    printf "%s%06d %d src/%s%d.c int %s%06d(void) { return %d; }\n", p, (i * 7919) % n + 1, i, p, i % 13, p, i, i }'
}

# The database holds exactly the lines of the given files.
holds() {
  local db=$1
  shift
  cmp -s <(timeout 60 "$vexdb" "$db" | head -c 100000000 | sort) <(cat "$@" | sort)
}

verifies() { timeout 60 db5.3_verify -q "$1" 2>/dev/null; }

# No temporary file of a writer is left in the current directory, except ones
# still empty (a writer killed between making and filling it; cleaned later).
no_temp() { [ -z "$(find . -maxdepth 1 -name '.*.vexdb-*' -size +0 -print -quit)" ]; }

# Status of a run: 0 or 1, never a signal, never the timeout (124).
ends_cleanly() { [ "$1" -eq 0 ] || [ "$1" -eq 1 ]; }

gen base 20000 > base
for w in 1 2 3; do gen "w$w" 2000 > "w$w"; done

# 1. Two or three writers at once: every record of each is there.
for round in $(seq "$rounds"); do
  "$vexdb" -C c.db < base
  n=$((2 + round % 2))
  pids=()
  for w in $(seq "$n"); do
    "$vexdb" -A c.db < "w$w" &
    pids+=($!)
  done
  st=0
  for p in "${pids[@]}"; do wait "$p" || st=1; done
  files=(base)
  for w in $(seq "$n"); do files+=("w$w"); done
  check "writers round $round: status 0" test "$st" -eq 0
  check "writers round $round: verifies" verifies c.db
  check "writers round $round: all records" holds c.db "${files[@]}"
done
check "writers: no temporary file left" no_temp

# 2. vexscan -r while vexdb -A adds to VDEFS: the same answer every time.
mkdir refs
gen def 300 > refs/defs
awk '{ print $1 }' refs/defs | awk 'BEGIN { print "int main(void) {" } { print "  " $1 "();" }
  END { print "  return 0;\n}" }' > refs/main.c
gen filler 150000 > refs/filler
(cd refs && "$vexdb" -C VDEFS < defs && "$vexscan" -r main.c > want)
all_runs=0
check "readers: 300 references" test "$(wc -l < refs/want)" -eq 300
for round in $(seq "$rounds"); do
  (cd refs && exec "$vexdb" -A VDEFS < filler) &
  pid=$!
  runs=0
  wrong=0
  # Reads while the writer runs (and once after), each bounded in time.
  while :; do
    alive=no
    kill -0 "$pid" 2>/dev/null && alive=yes
    (cd refs && timeout 60 "$vexscan" -r main.c > got) || wrong=$((wrong + 1))
    cmp -s refs/want refs/got || wrong=$((wrong + 1))
    runs=$((runs + 1))
    [ $alive = yes ] || break
  done
  wait "$pid"
  check "readers round $round: writer status 0" test $? -eq 0
  check "readers round $round: $wrong wrong of $runs" test "$wrong" -eq 0
  all_runs=$((all_runs + runs))
done
echo "readers: $all_runs runs of vexscan -r during $rounds loads"
check "readers: VDEFS verifies" verifies refs/VDEFS

# 3. A file system that fills up: the failure is one line and the old
# database stays as it was.
if [ "$(id -u)" = 0 ] && mkdir full && mount -t tmpfs -o size=3m vexfull full 2>/dev/null; then
  mnt=$work/full
  gen base 5000 > full-in
  gen big 40000 > big
  for round in $(seq "$rounds"); do
    rm -f full/*
    "$vexdb" -C full/f.db < full-in
    cp full/f.db f.copy
    "$vexdb" -A full/f.db < big 2> err
    check "full -A round $round: status 1" test $? -eq 1
    check "full -A round $round: one line with the reason" test "$(cat err)" = \
      "vexdb: cannot write to database. (No space left on device)"
    check "full -A round $round: old file untouched" cmp -s f.copy full/f.db
    check "full -A round $round: no temporary file" test -z "$(ls -A full | grep -v '^f.db$')"
    "$vexdb" -C full/f.db < big 2> err
    check "full -C round $round: status 1" test $? -eq 1
    check "full -C round $round: one line" test "$(wc -l < err)" -eq 1
    check "full -C round $round: old file untouched" cmp -s f.copy full/f.db
    # Room for the records but not for the copy that -D makes.
    avail=$(df -B1 --output=avail full | tail -1)
    head -c $((avail - $(stat -c %s full/f.db) / 2)) /dev/zero > full/filler 2>/dev/null
    "$vexdb" -D "$(head -1 full-in | cut -d' ' -f1)" full/f.db 2> err
    check "full -D round $round: status 1" test $? -eq 1
    check "full -D round $round: one line" test "$(wc -l < err)" -eq 1
    check "full -D round $round: old file untouched" cmp -s f.copy full/f.db
    check "full round $round: verifies" verifies full/f.db
  done
  umount "$mnt" && mnt=
else
  echo "skipped: a full file system needs root to mount a small tmpfs"
fi

# 4. Closed standard descriptors: no database lands on one, so no message
# can be written into it.
gen ok 3000 > good
printf 'bad\n' > bad
cat good bad > good-bad
close_case() {  # name, expected status, command...
  local name=$1 want=$2
  shift 2
  "$vexdb" -C d.db < good
  "$@"
  local st=$?
  check "closed fds $name: status $want" test "$st" -eq "$want"
  check "closed fds $name: verifies" verifies d.db
}
close_case "-A 2>&-" 1 eval '"$vexdb" -A d.db < bad 2>&-'
check "closed fds -A 2>&-: records kept" holds d.db good
close_case "-C 2>&-" 1 eval '"$vexdb" -C d.db < good-bad 2>&-'
check "closed fds -C 2>&-: records before the bad line" holds d.db good
close_case "-D2 2>&-" 0 eval '"$vexdb" -D2 src/ok3.c d.db 2>&-'
check "closed fds -D2 2>&-: matching records gone" holds d.db <(grep -v ' src/ok3\.c ' good)
close_case "-A <&-" 0 eval '"$vexdb" -A d.db <&-'
check "closed fds -A <&-: unchanged" holds d.db good
close_case "read >&-" 0 eval '"$vexdb" d.db >&-'
close_case "-A >&- 2>&- <&-" 0 eval '"$vexdb" -A d.db >&- 2>&- <&-'
(cd refs && "$vexscan" -r main.c 2>&- <&- > got)
check "closed fds vexscan -r 2>&- <&-: right answer" cmp -s refs/want refs/got

# Through a symlink, -A and -D change the target and keep the link; the
# file keeps its mode.
mkdir real
"$vexdb" -C real/s.db < good
chmod 640 real/s.db
ln -s real/s.db s.link
printf 'viaLink 1 x\n' | "$vexdb" -A s.link
check "symlink -A: still a link" test -L s.link
check "symlink -A: the target holds the record" test "$("$vexdb" -K viaLink real/s.db)" = "viaLink 1 x"
check "symlink -A: mode kept" test "$(stat -c %a real/s.db)" = 640
"$vexdb" -D viaLink s.link
check "symlink -D: still a link" test -L s.link
check "symlink -D: the record is gone" test -z "$("$vexdb" -K viaLink real/s.db)"
check "symlink: no temporary file" test -z "$(ls -A real | grep -v '^s.db$')"

# 5. Only regular files are databases: a FIFO, a device or a directory is
# refused at once.
mkfifo fifo
mkdir dir
for db in fifo dir /dev/null; do
  for cmd in "" -L "-K k" "-D k" -A -C; do
    # shellcheck disable=SC2086
    timeout 10 "$vexdb" $cmd "$db" < /dev/null > out 2> err
    st=$?
    want="vexdb: cannot open '$db'."
    [ "$cmd" = -C ] && want="vexdb: cannot create '$db'."
    check "not a file: vexdb $cmd $db: status 1" test "$st" -eq 1
    check "not a file: vexdb $cmd $db: message" test "$(cat err)" = "$want"
  done
done
mkdir vfifo
mkfifo vfifo/VDEFS
(cd refs && VDEFSDBPATH=../vfifo timeout 10 "$vexscan" -r main.c > /dev/null 2> ../err)
check "FIFO as VDEFS: status 1" test $? -eq 1
check "FIFO as VDEFS: message" test "$(cat err)" = "vexscan: '../vfifo/VDEFS' not found."

# 6. kill -9 at a random moment: after the writer has read and written a
# random number of bytes (between none and what a whole run does), observed
# in /proc/PID/io. The database is the old one or the new one, whole.
read_io() {  # sets `io` to rchar + wchar of process $1; false once it is gone
  local k v
  io=0
  { while read -r k v; do
      case $k in rchar: | wchar:) io=$((io + v)) ;; esac
    done < "/proc/$1/io"; } 2>/dev/null
}
# Runs "$@" in the background and kills it with SIGKILL once its I/O reaches
# $1 bytes; sets `killed` to yes, or no when it ended first, and `peak`.
kill_at() {
  local at=$1
  shift
  "$@" &
  local pid=$!
  peak=0
  while read_io "$pid"; do
    peak=$io
    if [ "$io" -ge "$at" ]; then
      kill -KILL "$pid" 2>/dev/null
      break
    fi
  done
  wait "$pid" 2>/dev/null
  if [ $? -eq 137 ]; then killed=yes; else killed=no; fi
}
gen kbase 80000 > kbase
gen more 30000 > more
cat kbase more > base-more
grep -v ' src/kbase7\.c ' kbase > base-d
tally=
kinds=("-C:kbase:base-more" "-A:kbase:base-more" "-D:kbase:base-d")
for kind in "${kinds[@]}"; do
  IFS=: read -r cmd old new <<< "$kind"
  # Run in the background by kill_at: exec, so that $! is vexdb itself.
  run() {
    case $cmd in
      -C) exec "$vexdb" -C k.db < base-more ;;
      -A) exec "$vexdb" -A k.db < more ;;
      -D) exec "$vexdb" -D2 src/kbase7.c k.db ;;
    esac
  }
  # The I/O of a whole run, to draw the moments from.
  "$vexdb" -C k.db < "$old"
  kill_at 999999999999 run
  total=$peak
  for round in $(seq "$rounds"); do
    "$vexdb" -C k.db < "$old"
    at=$(((RANDOM * 32768 + RANDOM) % (total + 1)))
    kill_at "$at" run
    check "kill -9 $cmd round $round at $at/$total ($killed): verifies" verifies k.db
    if holds k.db "$old"; then
      state=old
    elif holds k.db "$new"; then
      state=new
    else
      state=neither
    fi
    check "kill -9 $cmd round $round at $at/$total ($killed): $state records" test $state != neither
    tally="$tally $cmd:$killed:$state"
  done
done
# What the rounds met: killed or finished first, old or new records.
echo "kill -9 rounds (count command:killed:records):$(tr ' ' '\n' <<< "$tally" | grep . | sort | uniq -c | tr -s ' \n' ' ')"
printf 'last 1\n' | "$vexdb" -A k.db
check "kill -9: the next writer removes what killed ones left" no_temp

# 7. Damaged databases: bit flips, zeroed runs, truncation and swapped pages
# of a real database. Every command ends with status 0 or 1 within its time;
# a writer that fails leaves the file as it was.
gen dmg 4000 > dmg-in
"$vexdb" -C orig.db < dmg-in
size=$(stat -c %s orig.db)
pages=$((size / 4096))
damage() {
  cp orig.db dmg.db
  case $((RANDOM % 4)) in
    0) for _ in $(seq $((1 + RANDOM % 16))); do
         printf "\\x$(printf %02x $((RANDOM % 256)))" |
           dd of=dmg.db bs=1 seek=$(((RANDOM * 32768 + RANDOM) % size)) conv=notrunc status=none
       done ;;
    1) dd if=/dev/zero of=dmg.db bs=1 count=$((1 + RANDOM % 64)) seek=$(((RANDOM * 32768 + RANDOM) % size)) \
         conv=notrunc status=none ;;
    2) truncate -s $(((RANDOM * 32768 + RANDOM) % size)) dmg.db ;;
    3) local a=$((RANDOM % pages)) b=$((RANDOM % pages))
       dd if=orig.db of=dmg.db bs=4096 skip=$a seek=$b count=1 conv=notrunc status=none
       dd if=orig.db of=dmg.db bs=4096 skip=$b seek=$a count=1 conv=notrunc status=none ;;
  esac
}
bad_runs=0
changed_runs=0
runs=0
for round in $(seq $((rounds * 10))); do
  damage
  cp dmg.db dmg.orig
  for cmd in "" -L -L2 "-K dmg000100" "-K1 7" "-k dmg0001" "-D dmg000100" "-D1 7" -A; do
    cp dmg.orig dmg.db
    # shellcheck disable=SC2086
    printf 'added 1 x\n' | timeout 20 "$vexdb" $cmd dmg.db 2> err | head -c 10000000 > /dev/null
    st=${PIPESTATUS[1]}
    runs=$((runs + 1))
    ends_cleanly "$st" || { bad_runs=$((bad_runs + 1)); echo "damaged round $round: vexdb $cmd: status $st"; }
    if [ "$st" -ne 0 ] && ! grep -q 'specified key not found' err && ! cmp -s dmg.orig dmg.db; then
      changed_runs=$((changed_runs + 1))
      echo "damaged round $round: vexdb $cmd failed and changed the file"
    fi
  done
  cp dmg.orig refs/VDEFS
  (cd refs && timeout 20 "$vexscan" -r main.c > /dev/null 2>&1)
  st=$?
  runs=$((runs + 1))
  ends_cleanly "$st" || { bad_runs=$((bad_runs + 1)); echo "damaged round $round: vexscan -r: status $st"; }
done
echo "damaged: $runs runs on $((rounds * 10)) damaged files, $bad_runs by a signal or a hang"
check "damaged: $bad_runs of $runs runs ended by a signal or a hang" test "$bad_runs" -eq 0
check "damaged: $changed_runs failed writers changed the file" test "$changed_runs" -eq 0
check "damaged: no temporary file left" no_temp

finish vexdb_safety
