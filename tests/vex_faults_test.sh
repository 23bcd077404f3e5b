#!/usr/bin/env bash
# vex under faults other than damage: a list that cannot be read, a file that
# vanishes before its scan, a path too long for the scanner, output that
# cannot be written, tags files that are links or no files at all, a full
# disk (as root, on a small tmpfs). Processes are stopped at named points
# (VEX_TEST_PAUSE), never timed. Usage: $0 BUILD_DIR
set -u
source "$(dirname "$0")/check.sh"
bin=$(cd "$1" && pwd)
vex=$bin/vex
src=$(cd "$(dirname "$0")/../examples/sample" && pwd)
work=$(mktemp -d)
trap '[ "$BASHPID" = "$$" ] && { kill -9 $(jobs -p) 2>/dev/null; umount "$work/small" 2>/dev/null; rm -rf "$work"; }' EXIT
mkdir "$work/t"
cp -R "$src"/. "$work/t"/
cd "$work/t" || exit 2
"$vex" index -q -j 2 || exit 1
"$vex" def -p '' --json > "$work/before"
same_as_before() { "$vex" def -p '' --json | cmp -s - "$work/before"; }

# A read error on a file list is no end of the list: nothing changes.
mkdir "$work/dir"
"$vex" index --files-from - < "$work/dir" 2> "$work/err"
check "a list that cannot be read: status 2" [ $? = 2 ]
check "... with the reason" grep -q "cannot read the file list '-': Is a directory" "$work/err"
check "... and the index as it was" same_as_before
"$vex" update --files-from - < "$work/dir" 2> /dev/null
check "an update from such a list: status 2" [ $? = 2 ]
check "... and the index as it was" same_as_before

# A file that vanishes between the listing and its scan is left out with a
# warning; the rest is indexed.
mkfifo "$work/pause"
exec 7<>"$work/pause"
(VEX_TEST_PAUSE=listed:1 VEX_TEST_PAUSE_FIFO=$work/pause "$vex" index --full -q -j 2 \
  2> "$work/err"; echo "ended $?" >&7) &
read -r -u 7 _ vpid
rm util.c
kill -CONT "$vpid"
read -r -u 7 _ st
check "a file gone before its scan: status 0" [ "$st" = 0 ]
check "... a warning names it" grep -q "'util.c'" "$work/err"
check "... the others are indexed" test -n "$("$vex" def main)"
cp "$src/util.c" .

# A file on which the scanner stops (conditionals nested past its stack)
# sinks neither a full build nor an update: it alone is left out.
for i in $(seq 1 120); do echo '#if 1'; done > deep_if.c
"$vex" index --full -q -j 2 2> "$work/err"
check "a file the scanner stops on, full build: status 0" [ $? = 0 ]
check "... a warning names it" grep -q "the scanner stopped on 'deep_if.c'; skipped" "$work/err"
check "... the others are indexed" test -n "$("$vex" def main)"
echo 'int after_deep(void) { return 0; }' >> util.c
echo '#if 1' >> deep_if.c
"$vex" update -q -j 2 2> "$work/err"
check "... and in an update: status 0" [ $? = 0 ]
check "... the other file changed is indexed" test -n "$("$vex" def after_deep)"
rm deep_if.c
cp "$src/util.c" .

# A path longer than the scanner takes is left out with a warning.
deep=$(printf 'd%.0s' {1..200})/$(printf 'e%.0s' {1..200})/$(printf 'f%.0s' {1..150})
mkdir -p "$deep"
echo 'int deep_one(void) { return 0; }' > "$deep/deep.c"
"$vex" update -q 2> "$work/err"
check "a path of over 511 bytes: status 0" [ $? = 0 ]
check "... a warning names it" grep -q "deep.c' has a path of" "$work/err"
check "... the rest is indexed" test -n "$("$vex" def buffer_new)"
rm -rf "${deep%%/*}"

# Answers that cannot be written are an error, with the reason.
if [ -w /dev/full ]; then
  "$vex" def -p '' > /dev/full 2> "$work/err"
  check "a full standard output: status 2" [ $? = 2 ]
  check "... with the reason" grep -q 'cannot write to standard output: No space left' "$work/err"
  "$vex" tags -o /dev/full 2> "$work/err"
  check "tags to a device: status 2" [ $? = 2 ]
  check "... refused as no regular file" grep -q "not a regular file" "$work/err"
  check "... and the device is still one" [ -c /dev/full ]
fi

# tags -o writes through a symbolic link and keeps the mode.
mkdir "$work/out"
: > "$work/out/real"
chmod 640 "$work/out/real"
ln -s real "$work/out/link"
"$vex" tags -o "$work/out/link"
check "tags through a link: the link stays a link" [ -L "$work/out/link" ]
check "... its target holds the tags" grep -q '^main' "$work/out/real"
check "... with its mode" [ "$(stat -c %a "$work/out/real")" = 640 ]
mkfifo "$work/out/fifo"
"$vex" tags -o "$work/out/fifo" 2> "$work/err"
check "tags to a FIFO: status 2, at once" [ $? = 2 ]

# A full disk during an update or a full build: the old index answers as
# before, and once there is room the next update gives a fresh index.
if [ "$(id -u)" = 0 ] && mkdir "$work/small" && mount -t tmpfs -o size=3m tmpfs "$work/small" 2>/dev/null; then
  cp -R "$src"/. "$work/small/"
  cd "$work/small" || exit 2
  "$vex" index -q -j 2
  "$vex" def -p '' --json > "$work/before"
  for i in $(seq 1 40); do printf 'int added_%d(void) { return %d; }\n' "$i" "$i"; done >> util.c
  head -c $(( $(df --output=avail -B1 . | tail -n 1) - 20000 )) /dev/zero > filler 2>/dev/null
  "$vex" update -q -j 2 2> "$work/err"
  st=$?
  check "an update on a full disk: status 0 or 2" test "$st" = 0 -o "$st" = 2
  if [ "$st" = 2 ]; then
    check "... with the reason ($(head -c 200 "$work/err"))" grep -q "No space left" "$work/err"
    check "... and the old index answers" same_as_before
  fi
  "$vex" index --full -q -j 2 2> "$work/err"
  st=$?
  if [ "$st" = 2 ]; then
    check "a full build on a full disk: the old index answers" same_as_before
  fi
  rm -f filler
  "$vex" update -q -j 2
  check "with room again, an update" [ $? = 0 ]
  check "... finds what was added" test -n "$("$vex" def added_40)"
  check "... and no new build is left behind" [ -z "$(ls -d .vex/build.* .vex/VDEFS.next 2>/dev/null)" ]
  cd "$work/t" || exit 2
  umount "$work/small"
fi
finish "vex faults"
