#!/bin/bash
# Token reader throughput over the kernel's .c and .h files, next to `wc -l`
# over the same files in the same run, both from the page cache.
#
#   bench/tok_corpus.sh BUILD_DIR [RUNS]
#
# BUILD_DIR holds tok_bench (a build with benchmarks on). Prints the median
# MB/s of RUNS runs (default 5) for both. The corpus comes from
# bench/prepare_corpora.sh, which unpacks it first when it is missing.
set -euo pipefail

build=${1:?usage: tok_corpus.sh BUILD_DIR [RUNS]}
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
kernel=$("$here/prepare_corpora.sh" | sed -n 's/^kernel=//p')
[ -d "$kernel" ] || { echo "tok_corpus.sh: no kernel corpus" >&2; exit 1; }

list=$(mktemp /tmp/tok_corpus.XXXXXX)
trap 'rm -f "$list"' EXIT
find "$kernel" -type f \( -name '*.c' -o -name '*.h' \) | sort > "$list"
bytes=$(tr '\n' '\0' < "$list" | du -cb --files0-from=- | tail -1 | cut -f1)
echo "files $(wc -l < "$list") bytes $bytes"

# Warm the page cache.
tr '\n' '\0' < "$list" | xargs -0 cat > /dev/null

# wc -l: seconds per run, median.
wc_times=()
for ((i = 0; i < runs; i++)); do
  start=$(date +%s.%N)
  tr '\n' '\0' < "$list" | xargs -0 wc -l > /dev/null
  end=$(date +%s.%N)
  wc_times+=("$(echo "$end - $start" | bc -l)")
done
wc_median=$(printf '%s\n' "${wc_times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
printf 'wc -l      median %.3f s  %.1f MB/s\n' "$wc_median" "$(echo "$bytes / $wc_median / 1000000" | bc -l)"

# The token reader: C table, sharp and newline modes, "{}=;".
printf 'tok_bench  '
"$build/tok_bench" --files "$list" "$runs"
