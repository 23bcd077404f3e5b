#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for the
# given number of seconds, starting from its seeds in fuzz/corpus/<target>/.
#   scripts/fuzz.sh SECONDS [TARGET...]
# Environment: FUZZ_BUILD (build directory, default build-fuzz), JOBS (compile
# jobs, and the number of targets run side by side; default 3),
# FUZZ_EXTRA_CORPUS (a directory of further inputs for every target, read
# only), FUZZ_SKIP_BUILD=1 (use the targets as built, e.g. for several runs
# side by side). New inputs go to $FUZZ_BUILD/corpus/<target>/, crash
# inputs to $FUZZ_BUILD/artifacts/; the committed seeds are never written.
# Exit status: 0 when every target ran clean, 1 otherwise.
set -uo pipefail

usage() {
  echo "usage: scripts/fuzz.sh SECONDS [TARGET...]" >&2
  exit 2
}
[[ $# -ge 1 && $1 =~ ^[0-9]+$ ]] || usage
seconds=$1
shift

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
jobs=${JOBS:-3}

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is needed for the fuzz targets" >&2
  exit 1
fi
if [[ -z ${FUZZ_SKIP_BUILD:-} ]]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DVEX_FUZZ=ON -DVEX_TESTS=OFF \
    -DVEX_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build.configure.log" 2>&1 || {
    cat "$build.configure.log" >&2
    exit 1
  }
  cmake --build "$build" -j "$jobs" --target fuzz_all || exit 1
fi

if [[ $# -gt 0 ]]; then
  targets=("$@")
else
  targets=()
  for src in "$root"/fuzz/*_fuzz.cc; do
    targets+=("$(basename "$src" .cc)")
  done
fi

mkdir -p "$build/artifacts"
source "$root/scripts/sanitizer_env.sh"
# libFuzzer reports a crash it sees as an abort.
export ASAN_OPTIONS=$ASAN_OPTIONS:abort_on_error=1
# run_target T: runs one target; its status goes to $build/T.status.
run_target() {
  local t=$1 bin=$build/fuzz/$1
  rm -f "$build/$t.status"
  if [[ ! -x $bin ]]; then
    echo "fuzz.sh: no target $t" >&2
    echo missing >"$build/$t.status"
    return
  fi
  local work=$build/corpus/$t
  mkdir -p "$work"
  local dirs=("$work" "$root/fuzz/corpus/$t")
  [[ -n ${FUZZ_EXTRA_CORPUS:-} ]] && dirs+=("$FUZZ_EXTRA_CORPUS")
  # -close_fd_mask=3: the programs' own output (tag lines, traces, warnings)
  # is thrown away; the fuzzer's and the sanitizers' reports still show.
  # -timeout: an input running 10 s counts as a hang. -rss_limit_mb (and the
  # malloc limit, which follows it): the largest sound run stays near 500 MB.
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -max_len=65536 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
    "${dirs[@]}" >"$build/$t.log" 2>&1
  echo $? >"$build/$t.status"
}

# The targets run $jobs at a time (each is one process on one core), so the
# whole pass takes about SECONDS times the number of targets over $jobs.
running=0
for t in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
wait

failed=()
printf '%-16s %10s %8s %8s %8s  %s\n' target execs exec/s cov ft result
for t in "${targets[@]}"; do
  log=$build/$t.log
  status=$(cat "$build/$t.status" 2>/dev/null || echo none)
  if [[ $status == missing ]]; then
    failed+=("$t")
    continue
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -Eo 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -Eo 'ft: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
  result=ok
  if [[ $status != 0 ]]; then
    result="FAILED (status $status, log $log)"
    failed+=("$t")
  fi
  printf '%-16s %10s %8s %8s %8s  %s\n' "$t" "${execs:--}" "${rate:--}" "${cov:--}" "${ft:--}" "$result"
done

echo "fuzz: $((${#targets[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
if [[ ${#failed[@]} -gt 0 ]]; then
  for t in "${failed[@]}"; do
    echo "== $t" >&2
    [[ -f $build/$t.log ]] && grep -A40 -E '==ERROR|runtime error|property broken|deadly signal|timeout' \
      "$build/$t.log" | head -60 >&2
  done
  exit 1
fi
exit 0
