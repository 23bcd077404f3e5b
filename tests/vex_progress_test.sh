#!/usr/bin/env bash
# The progress line: shown on a terminal's standard error, never when
# standard error is a file or pipe, never with -q. Usage: $0 BUILD_DIR
set -u
source "$(dirname "$0")/check.sh"
bin=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../examples/sample" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$src"/. "$work"/
cd "$work" || exit 2

"$bin/vex" index -j 2 2>err
check "no progress when standard error is a file" [ ! -s err ]
if command -v script >/dev/null; then
  script -qec "'$bin/vex' index --full -j 2" /dev/null >tty.out </dev/null
  check "a progress line on a terminal" grep -q 'vex: scanning 7/7 files' tty.out
  check "the line shows the rate and the time left" grep -q 'MB/s, 0:00 left' tty.out
  check "the line names the writing of the index" grep -q 'vex: writing the index' tty.out
  check "the line is cleared at the end" grep -q $'\r\033\[K$' tty.out
  script -qec "'$bin/vex' index --full -q -j 2" /dev/null >tty.out </dev/null
  check "no progress on a terminal with -q" [ ! -s tty.out ]
fi
finish "vex progress"
