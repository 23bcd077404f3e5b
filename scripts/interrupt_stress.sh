#!/usr/bin/env bash
# Interrupts and kills vexdb -C at random points of its input, ROUNDS times
# each (default 20), checking every time that the file verifies and holds a
# prefix of the input.   scripts/interrupt_stress.sh [build-dir] [rounds]
set -eu
VEX_STRESS_ROUNDS=${2:-20} exec bash "$(dirname "$0")/../tests/vexdb_signal_test.sh" "${1:-build}"
