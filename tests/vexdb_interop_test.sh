#!/usr/bin/env bash
# vexdb against the real Berkeley DB tools: its files verify and dump as the
# same records that db5.3_load builds from the same lines, files built by
# db5.3_load read back through vexdb, foreign records without a final NUL are
# refused without damage, and a fatal error in the middle of -C or -A leaves
# the records before it in a file that verifies; vexscan -r reads a VDEFS
# that db5.3_load wrote. Usage: $0 BUILD_DIR
set -u
source "$(dirname "$0")/check.sh"
bin=$(cd "$1" && pwd)
vexdb=$bin/vexdb
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

# Tag lines with duplicate keys, a hidden record, a tab and bytes >= 128.
awk 'BEGIN { for (i = 1; i <= 20000; i++)
  printf "name%d %4d src/f%d.c int name%d(void) { return %d; }\n", (i * 7919) % 5003, i, i % 97, i, i }' > tags
printf ' hidden 1 x.c hidden\nwide\t2\tx.c \xc3\xa9t\xe9\n' >> tags
# The same records as db5.3_load text: key and line, each ending in \00.
perl -ne 'chomp; my ($k) = /^( ?\S+)/; s/\\/\\\\/g; $k =~ s/\\/\\\\/g; print "$k\\00\n$_\\00\n"' tags > tags.load

"$vexdb" -C v.db < tags
check "create status" test $? -eq 0
check "create verifies" db5.3_verify -q v.db
check "mode 0644" test "$(stat -c %a v.db)" = 644
db5.3_load -T -t btree -c duplicates=1 l.db < tags.load
db5.3_dump -p v.db > v.dump
db5.3_dump -p l.db > l.dump
check "same records as db5.3_load" cmp -s v.dump l.dump
check "keys and data end in NUL" grep -q '^ name1234\\00$' v.dump
check "duplicates flag" grep -qx 'duplicates=1' v.dump

# The file db5.3_load built reads through vexdb as its own does.
"$vexdb" v.db > v.read
"$vexdb" l.db > l.read
check "db5.3_load file reads the same" cmp -s v.read l.read
check "default read skips hidden" test "$(grep -c hidden v.read)" = 0
"$vexdb" -K name17 l.db > k.out
check "search in db5.3_load file" test "$(wc -l < k.out)" = "$(grep -c '^name17 ' tags)"
check "hidden exact search" test "$("$vexdb" -K ' hidden' l.db)" = " hidden 1 x.c hidden"
# Without duplicates the reader still opens it.
printf 'solo\\00\nsolo 1 a.c solo\\00\n' | db5.3_load -T -t btree nodup.db
check "no-duplicates file reads" test "$("$vexdb" nodup.db)" = "solo 1 a.c solo"

# Foreign records without a final NUL: refused, and the file stays as it was.
printf 'abc\nabc 1\nabd\nabd 2\n' | db5.3_load -T -t btree -c duplicates=1 raw.db
sum=$(md5sum < raw.db)
for cmd in "" "-L" "-L2" "-K abc" "-k ab" "-K1 1"; do
  # shellcheck disable=SC2086
  "$vexdb" $cmd raw.db > /dev/null 2>&1
  check "no-NUL record refused by '$cmd'" test $? -eq 1
done
check "no-NUL file unchanged by readers" test "$(md5sum < raw.db)" = "$sum"
"$vexdb" -D1 1 raw.db 2> /dev/null
check "no-NUL record refused by -D1" test $? -eq 1
check "no-NUL file verifies after -D1" db5.3_verify -q raw.db
"$vexdb" raw.db 2> raw.err
check "no-NUL message" grep -qx 'vexdb: dbop_first failed.' raw.err

# A bad line in the middle: the lines before it are kept, the file verifies.
{ head -12000 tags; echo 'broken'; tail -n +12001 tags; } > bad
"$vexdb" -C b.db < bad 2> bad.err
check "bad line status" test $? -eq 1
check "bad line message" grep -qx 'vexdb: data part not found.' bad.err
check "bad line verifies" db5.3_verify -q b.db
check "bad line keeps prefix" test "$("$vexdb" b.db | wc -l)" = 12000
# -A that fails keeps both the old records and the new ones before the error.
head -5000 tags > old
"$vexdb" -C a.db < old
{ sed -n 5001,9000p tags; printf '  two blanks\n'; } | "$vexdb" -A a.db 2> a.err
check "append failure status" test $? -eq 1
check "append failure verifies" db5.3_verify -q a.db
check "append failure keeps all" test "$("$vexdb" a.db | wc -l)" = 9000

# Long lines and names.
awk 'BEGIN { printf "big "; for (i = 0; i < 1048576; i++) printf "x"; printf "\nsmall 1\n" }' > big
"$vexdb" -C big.db < big
check "1 MB line round trip" cmp -s <("$vexdb" -K big big.db) <(head -1 big)
check "1 MB line verifies" db5.3_verify -q big.db
long=$(printf 'd%.0s' $(seq 600))
"$vexdb" -C "$long" < old 2> long.err
check "long db name refused" test $? -eq 1 -a ! -e "$long"
check "long db name message" grep -q '^vexdb: buffer overflow. strlimcpy' long.err
: | "$vexdb" -C empty.db
check "empty input makes empty db" test -z "$("$vexdb" empty.db)" -a "$(stat -c %a empty.db)" = 644
check "empty db verifies" db5.3_verify -q empty.db

# vexscan -r reads a VDEFS that db5.3_load wrote, with duplicates and
# without: only the listed name is a reference.
printf 'int main(void)\n{\n\thelper(1);\n\tother(2);\n}\n' > m.c
for dup in "-c duplicates=1" ""; do
  rm -rf vd && mkdir vd
  # shellcheck disable=SC2086
  printf 'helper\\00\nhelper 1 x.c int helper(int)\\00\n' | db5.3_load -T -t btree $dup vd/VDEFS
  VDEFSDBPATH=vd "$bin/vexscan" -r m.c > refs.out
  check "vexscan -r over db5.3_load VDEFS ${dup:-without duplicates}" \
    test "$(cat refs.out)" = "$(printf 'helper              3 m.c              \thelper(1);')"
done

finish vexdb_interop
