#!/usr/bin/env bash
# vexdb -C against db5.3_load building the same btree from ~1M tag lines of the
# kernel sources, side by side: median times (hyperfine), peak memory (GNU
# time), a check that both files hold the same records (db5.3_dump -p), and
# the default read of the whole database next to sort(1) of the same lines.
#   bench/vexdb_bench.sh BUILD_DIR [RUNS]
# Tag lines are cached in $VEX_BENCH_DIR (default /var/tmp/vexdbbench). Takes
# about 2 minutes with 5 runs; needs hyperfine, ctags, db5.3-util, perl,
# python3 and GNU time.
set -eu
source "$(dirname "$0")/lib.sh"
bin=$(cd "${1:-build}" && pwd)
runs=${2:-5}
vexdb=$bin/vexdb
dir=${VEX_BENCH_DIR:-/var/tmp/vexdbbench}
kernel=${VEX_KERNEL:-/var/tmp/vexcorpus/root/usr/src/linux-source-6.1}
mkdir -p "$dir"
cd "$dir"

if [ ! -s kernel.tags ]; then
  if [ -d "$kernel" ]; then
    # Tag lines as the scanner writes them (name, line, file, source text), in
    # file order: functions, macros and prototypes of the C sources.
    (cd "$kernel" && ctags -x --sort=no --languages=C --kinds-C=fdp \
      --_xformat="%-16N %4n %-16F %C" -R .) > kernel.tags
  else
    echo "no kernel sources at $kernel: generating synthetic tag lines" >&2
    awk 'BEGIN { srand(7); for (i = 1; i <= 1000000; i++) {
      n = int(rand() * 300000)
      printf "fn_%d_%x %6d drivers/sub%d/file%d.c static int fn_%d_%x(struct dev *d, int flags)\n",
        n, n * 2654435761 % 65536, i % 5000, n % 300, n % 4000, n, n * 2654435761 % 65536 } }' > kernel.tags
  fi
fi
# The same records for db5.3_load -T: key line, data line, each ending in \00.
if [ ! -s kernel.load ] || [ kernel.load -ot kernel.tags ]; then
  perl -ne 'chomp; my ($k) = /^( ?\S+)/; s/\\/\\\\/g; $k =~ s/\\/\\\\/g; print "$k\\00\n$_\\00\n"' \
    kernel.tags > kernel.load
fi
echo "input: $(wc -l < kernel.tags) lines, $(stat -c %s kernel.tags) bytes ($dir/kernel.tags)"

hyperfine --style basic --runs "$runs" --export-json vexdb_bench.json \
  --prepare 'rm -f v.db l.db' \
  -n "vexdb -C" "$vexdb -C v.db < kernel.tags" \
  -n "db5.3_load" "db5.3_load -T -t btree -c duplicates=1 l.db < kernel.load"
read -r v l < <(medians vexdb_bench.json)
echo "median: vexdb -C $v s, db5.3_load $l s, ratio $(ratio "$v" "$l" 2) (goal <= 1.00x)"

rm -f v.db l.db
/usr/bin/time -f "peak memory vexdb -C: %M KB (%e s)" "$vexdb" -C v.db < kernel.tags
/usr/bin/time -f "peak memory db5.3_load: %M KB (%e s)" \
  db5.3_load -T -t btree -c duplicates=1 l.db < kernel.load
echo "file sizes: vexdb $(stat -c %s v.db) bytes, db5.3_load $(stat -c %s l.db) bytes"
db5.3_verify -q v.db && echo "db5.3_verify v.db: ok"
if cmp -s <(db5.3_dump -p v.db) <(db5.3_dump -p l.db); then
  echo "same records: yes (db5.3_dump -p identical)"
else
  echo "same records: NO" >&2
  exit 1
fi

hyperfine --style basic --runs "$runs" \
  -n "vexdb (default read)" "$vexdb v.db > /dev/null" \
  -n "sort" "LC_ALL=C sort kernel.tags > /dev/null"
/usr/bin/time -f "peak memory vexdb read: %M KB" "$vexdb" v.db > /dev/null
/usr/bin/time -f "peak memory sort: %M KB" env LC_ALL=C sort kernel.tags > /dev/null

# Changes to the 1M-record database: -A and -D write a new file (a copy of
# the old one, changed) and rename it in; a reader checks every page first.
# Each run starts from a fresh copy of v.db (the copy is not timed).
head -1000 kernel.tags | sed 's/^/added_/' > add1k.tags
key=$(head -1 kernel.tags | cut -d' ' -f1)
field=$(awk 'NR == 1 { print $3 }' kernel.tags)
hyperfine --style basic --runs "$runs" --prepare 'cp v.db w.db && sync w.db' \
  -n "cp of the database (reference)" "cp v.db x.db" \
  -n "vexdb -A (1000 lines)" "$vexdb -A w.db < add1k.tags" \
  -n "vexdb -D key (present)" "$vexdb -D $key w.db" \
  -n "vexdb -D key (absent)" "$vexdb -D no_such_key_at_all w.db" \
  -n "vexdb -D2 file" "$vexdb -D2 $field w.db" \
  -n "vexdb -K key (open, page check, lookup)" "$vexdb -K $key w.db > /dev/null"
rm -f w.db x.db
