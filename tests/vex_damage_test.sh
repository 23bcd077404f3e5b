#!/usr/bin/env bash
# A damaged index never answers wrongly, never hangs: each database file of a
# good index of the sample tree is damaged in each way a disk, a stray write
# or a careless hand can (cut short, a page zeroed or two swapped, bits
# flipped, garbage, a directory in its place, missing), then every query
# must give the right answer or fail with status 2 and a "vex: " message,
# and `vex index` must bring back the answers of a fresh index.
# Usage: $0 BUILD_DIR
set -u
source "$(dirname "$0")/check.sh"
bin=$(cd "$1" && pwd)
vex=$bin/vex
src=$(cd "$(dirname "$0")/../examples/sample" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/t"
cp -R "$src"/. "$work/t"/
cd "$work/t" || exit 2
# Several parts, so that each part's file is a case of its own.
export VEX_TEST_PART_FILES=2
"$vex" index -q -j 3 || exit 1

# Every answer of the index, each query's output followed by its status; a
# query that fails must say why on standard error ("vex: ..."), noted as
# "unexplained".
answers() {
  local q st
  for q in "def -p ''" "use -p ''" "callers --depth 2 buffer_free" "included-by util.h"; do
    eval "timeout -s KILL 60 '$vex' $q --json" 2>"$work/err"
    st=$?
    [ $st -le 1 ] || grep -q '^vex: ' "$work/err" || echo "unexplained"
    echo "-- $q: $st"
  done
}
answers > "$work/good"
tar -C "$work/t" -cf "$work/good.tar" VDEFS .vex
gen=$(readlink .vex/current)
targets=(".vex/$gen/meta.db" VDEFS ".vex/$gen/part.0.db" ".vex/$gen/part.1.db")
check "the sample tree makes an index of several parts" [ -f ".vex/$gen/part.1.db" ]

# damage FILE KIND: in place (SQLite pages are 16384 bytes, VDEFS's 4096).
damage() {
  python3 - "$1" "$2" <<'PY'
import random, sys
path, kind = sys.argv[1], sys.argv[2]
rng = random.Random(hash(path + kind) & 0xffff)
b = bytearray(open(path, 'rb').read())
ps = 4096 if path.endswith('VDEFS') else 16384
pages = max(1, len(b) // ps)
if kind == 'trunc0': b = b[:0]
elif kind == 'trunchalf': b = b[:(pages // 2) * ps]
elif kind == 'truncodd': b = b[:max(0, len(b) - ps // 2 - 3)]
elif kind.startswith('flip'):
    for _ in range(int(kind[4:])):
        p = rng.randrange(len(b)); b[p] ^= 1 << rng.randrange(8)
elif kind == 'zeropage':
    p = rng.randrange(1, pages) if pages > 1 else 0
    b[p * ps:(p + 1) * ps] = bytes(ps)
elif kind == 'zerofirst': b[0:ps] = bytes(min(ps, len(b)))
elif kind == 'swap' and pages > 2:
    p, q = rng.sample(range(1, pages), 2)
    a = b[p * ps:(p + 1) * ps]; b[p * ps:(p + 1) * ps] = b[q * ps:(q + 1) * ps]; b[q * ps:(q + 1) * ps] = a
elif kind == 'garbage': b = bytearray(rng.getrandbits(8) for _ in range(len(b)))
open(path, 'wb').write(bytes(b))
PY
}

# The queries of the last answers that are neither right nor refused with
# status 2 (with a message, checked below), as one line.
wrong_answers() {
  answers > "$work/got" 2>/dev/null
  python3 - "$work/good" "$work/got" <<'PY'
import sys
def blocks(p):
    out, cur = {}, []
    for l in open(p, 'rb'):
        if l.startswith(b'-- '):
            q, st = l[3:].rsplit(b': ', 1)
            out[q] = (int(st), b''.join(cur)); cur = []
        else: cur.append(l)
    return out
g, d = blocks(sys.argv[1]), blocks(sys.argv[2])
bad = [q.decode() for q in g if d.get(q) != g[q] and (q not in d or d[q][0] != 2)]
print(' '.join(bad))
PY
}

for target in "${targets[@]}"; do
  for kind in trunc0 truncodd zeropage zerofirst swap garbage flip1 flip64 dir missing; do
    rm -rf VDEFS .vex && tar -xf "$work/good.tar"
    case $kind in
    dir) rm -f "$target" && mkdir "$target" ;;
    missing) rm -f "$target" ;;
    *) damage "$target" "$kind" ;;
    esac
    name="${target##*/} $kind"
    bad=$(wrong_answers)
    check "$name: no wrong answer (${bad:-})" [ -z "$bad" ]
    # An update either repairs the index or refuses: it never spreads the
    # damage into an index that answers wrongly.
    "$vex" update -q -j 3 2>/dev/null
    st=$?
    check "$name: an update ends with status 0 or 2" [ "$st" = 0 -o "$st" = 2 ]
    bad=$(wrong_answers)
    check "$name: after the update, no wrong answer (${bad:-})" [ -z "$bad" ]
    "$vex" index -q -j 3 2>/dev/null
    check "$name: vex index repairs it" [ $? = 0 ]
    answers > "$work/got" 2>/dev/null
    check "$name: then the answers of a fresh index" cmp -s "$work/good" "$work/got"
  done
done
# An update that must write VDEFS anew (a definition added) over a VDEFS
# damaged in its first page or throughout rebuilds the index instead of
# failing on its copy.
for kind in zerofirst garbage trunc0; do
  rm -rf VDEFS .vex && tar -xf "$work/good.tar"
  cp util.c "$work/util.c"
  echo 'int brand_new_function(void) { return 1; }' >>util.c
  damage VDEFS "$kind"
  "$vex" update -q -j 3 2>"$work/err"
  st=$?
  check "VDEFS $kind, a definition added: the update rebuilds the index ($(head -c 200 "$work/err"))" \
    [ "$st" = 0 ]
  check "VDEFS $kind: the update says why it rebuilds" grep -q "rebuilding it" "$work/err"
  check "VDEFS $kind: the new definition is found" \
    sh -c "'$vex' def brand_new_function | grep -q util.c"
  cp "$work/util.c" util.c
done
finish "vex damage"
