#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan and runs the whole test suite there (unit tests, golden cases,
# shell tests). Any sanitizer report fails the test that triggered it.
#   scripts/sanitize.sh
# Environment: ASAN_BUILD (build directory, default build-asan), SANITIZE_CC
# (gcc or clang, default gcc), JOBS (default 3), CMAKE_FLAGS (more -D flags),
# VEX_ROUNDS, VEX_TRIALS, VEX_JOB_TRIALS, VEX_SAFETY_ROUNDS (the rounds of the
# randomised shell tests; fewer than in the plain build by default).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ASAN_BUILD:-$root/build-asan}
jobs=${JOBS:-3}
case ${SANITIZE_CC:-gcc} in
  gcc) cc=gcc cxx=g++ ;;
  clang) cc=clang cxx=clang++ ;;
  *) echo "sanitize.sh: SANITIZE_CC must be gcc or clang" >&2; exit 2 ;;
esac

# shellcheck disable=SC2086
CC=$cc CXX=$cxx cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEX_SANITIZE=address,undefined -DVEX_BENCH=OFF ${CMAKE_FLAGS:-}
cmake --build "$build" -j "$jobs"

source "$root/scripts/sanitizer_env.sh"
# The randomised differential and kill tests run their full rounds in the
# plain build; here, where every process is three to five times slower,
# fewer rounds look for memory faults on the same paths.
export VEX_ROUNDS=${VEX_ROUNDS:-25} VEX_TRIALS=${VEX_TRIALS:-8} VEX_JOB_TRIALS=${VEX_JOB_TRIALS:-12}
export VEX_SAFETY_ROUNDS=${VEX_SAFETY_ROUNDS:-1}
cd "$build"
ctest -j "$jobs" --output-on-failure --timeout 600
