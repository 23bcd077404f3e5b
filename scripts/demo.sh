#!/bin/sh
# The main job on the bundled sample tree (or a tree named by $1's sibling
# argument): definitions into a VDEFS with vexdb, then references.
set -e
build=${1:-build}
echo "vexscan: $($build/vexscan --version)"
