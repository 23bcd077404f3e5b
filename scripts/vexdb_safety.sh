#!/usr/bin/env bash
# The database safety test with more rounds of its random parts (concurrent
# writers, readers during a load, kill -9 at random moments, damaged files):
#   scripts/vexdb_safety.sh [build-dir] [rounds]     (default: build, 20)
set -eu
VEX_SAFETY_ROUNDS=${2:-20} exec bash "$(dirname "$0")/../tests/vexdb_safety_test.sh" "${1:-build}"
