#!/bin/bash
# Token reader throughput over the kernel's .c and .h files, next to `wc -l`
# over the same files in the same run, both from the page cache.
#
#   bench/tok_corpus.sh BUILD_DIR [RUNS]
#
# BUILD_DIR holds tok_bench (a build with benchmarks on). Prints the median
# MB/s of RUNS runs (default 5) for both. The corpus comes from
# bench/prepare_corpora.sh, which unpacks it first when it is missing. Takes
# about a minute; needs bc and a build with benchmarks (-DVEX_BENCH=ON, as
# `make test` configures it).
set -euo pipefail

build=$(cd "${1:?usage: tok_corpus.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-5}
source "$(dirname "$0")/lib.sh"
bench_setup tok_corpus.sh bc
kernel=$corpus_kernel
[ -d "$kernel" ] || { echo "tok_corpus.sh: no kernel corpus" >&2; exit 1; }

cd "$kernel"
list=$work/list
listing . -name '*.c' -o -name '*.h' > "$list"
bytes=$(tr '\n' '\0' < "$list" | du -cb --files0-from=- | tail -1 | cut -f1)
echo "files $(wc -l < "$list") bytes $bytes"

# Warm the page cache.
tr '\n' '\0' < "$list" | xargs -0 cat > /dev/null

# wc -l: seconds per run, median.
wc_median=$(for ((i = 0; i < runs; i++)); do
  start=$(date +%s.%N)
  tr '\n' '\0' < "$list" | xargs -0 wc -l > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
done | median %.9f)
printf 'wc -l      median %.3f s  %.1f MB/s\n' "$wc_median" "$(echo "$bytes / $wc_median / 1000000" | bc -l)"

# The token reader: C table, sharp and newline modes, "{}=;".
printf 'tok_bench  '
"$build/tok_bench" --files "$list" "$runs"
