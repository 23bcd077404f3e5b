#!/usr/bin/env bash
# Runs one golden case: tests/cli/<case>/ holds
#   args          a shell command line, run in a scratch copy of the case directory
#                 with the built programs first on PATH and $SAMPLE naming the
#                 bundled sample tree (examples/sample), for cases that scan it
#   expected.out  the exact standard output
#   expected.err  the exact standard error (absent: standard error must be empty)
#   status        the exit status (absent: 0)
# and any input files the command reads.
set -u
case_dir=$1
bin_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$case_dir"/. "$work"/
SAMPLE=$(cd "$case_dir/../../../examples/sample" && pwd)
export SAMPLE
cd "$work" || exit 2
PATH="$bin_dir:$PATH" bash -c "$(cat args)" >actual.out 2>actual.err </dev/null
status=$?
want_status=0
[ -f status ] && want_status=$(cat status)
fail=0
if [ "$status" != "$want_status" ]; then
  echo "status: got $status, want $want_status"
  fail=1
fi
[ -f expected.out ] || : >expected.out
if ! cmp -s actual.out expected.out; then
  echo "stdout differs:"
  diff -u expected.out actual.out | head -40
  fail=1
fi
[ -f expected.err ] || : >expected.err
if ! cmp -s actual.err expected.err; then
  echo "stderr differs:"
  diff -u expected.err actual.err | head -40
  fail=1
fi
exit $fail
