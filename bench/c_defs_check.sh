#!/usr/bin/env bash
# How many of the C definitions a user looks up vexscan finds, with and
# without --modern:
#   - glibc (its .c files): the GNU-style function definitions, each a '{'
#     alone in column 0 whose nearest line above with a name in column 0
#     followed by '(' lies within 12 lines with no ';' on the lines between;
#     that line names the function;
#   - the kernel (.c and .h): Universal Ctags' C functions, and for the
#     index's scan (all_target_check --dump, with --modern) ctags' structs,
#     unions, enums, typedefs, macros, enumerators, variables and prototypes
#     by (name, line, file); "named" leaves out ctags' names of anonymous
#     types (__anon...), which no other tool makes up alike.
#   bench/c_defs_check.sh [build-dir]
# glibc is taken from $VEX_GLIBC, else /var/tmp/vexcorpus/glibc/glibc-*
# (unpacked from the glibc-source package); the kernel from
# bench/prepare_corpora.sh.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
source "$(dirname "$0")/lib.sh"
bench_setup c_defs_check.sh ctags python3

share() {  # found total: "found of total (p %)"
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%d of %d (%.2f %%)", a, b, b ? 100 * a / b : 0 }'
}

glibc=${VEX_GLIBC:-$(ls -d "${VEX_CORPUS:-/var/tmp/vexcorpus}"/glibc/glibc-* 2>/dev/null | head -n 1)}
if [ -n "$glibc" ] && [ -d "$glibc" ]; then
  cd "$glibc"
  listing . -name '*.c' >"$work/glibc.list"
  python3 - "$work/glibc.list" >"$work/glibc.truth" <<'EOF'
import re, sys
head = re.compile(rb'^([A-Za-z_][A-Za-z0-9_]*)\s*\(')
for path in open(sys.argv[1]).read().split('\n'):
    if not path:
        continue
    lines = open(path, 'rb').read().split(b'\n')
    for j, t in enumerate(lines):
        if t.rstrip() != b'{':
            continue
        for i in range(j - 1, max(-1, j - 13), -1):
            if b';' in lines[i]:
                break
            m = head.match(lines[i])
            if m:
                print('%s %d %s' % (m.group(1).decode('latin1'), i + 1, path))
                break
EOF
  LC_ALL=C sort -u -o "$work/glibc.truth" "$work/glibc.truth"
  for mode in "" --modern; do
    # shellcheck disable=SC2086  # no mode is no word
    xargs -a "$work/glibc.list" "$build/vexscan" $mode 2>/dev/null | awk '{ print $1, $2, $3 }' |
      LC_ALL=C sort -u >"$work/glibc.vex"
    found=$(LC_ALL=C comm -12 "$work/glibc.truth" "$work/glibc.vex" | wc -l)
    echo "glibc GNU-style functions, vexscan ${mode:-(classic)}: $(share "$found" "$(wc -l <"$work/glibc.truth")")"
  done
else
  echo "glibc: no corpus (apt-get install glibc-source; unpack /usr/src/glibc/glibc-*.tar.xz" \
    "into /var/tmp/vexcorpus/glibc)"
fi

cd "$corpus_kernel"
listing . -name '*.c' -o -name '*.h' >"$work/kernel.list"
xargs -a "$work/kernel.list" ctags --options=NONE -x "--_xformat=%k %N %n %F" --sort=no \
  --languages=C --langmap=C:.c.h --kinds-C=fsugtdevp 2>/dev/null >"$work/ctags"
awk '$1 == "f" { print $2, $3, $4 }' "$work/ctags" | LC_ALL=C sort -u >"$work/ctags.f"
for mode in "" --modern; do
  # shellcheck disable=SC2086
  xargs -a "$work/kernel.list" "$build/vexscan" $mode 2>/dev/null | awk '{ print $1, $2, $3 }' |
    LC_ALL=C sort -u >"$work/vex.f"
  found=$(LC_ALL=C comm -12 "$work/ctags.f" "$work/vex.f" | wc -l)
  echo "kernel ctags C functions, vexscan ${mode:-(classic)}: $(share "$found" "$(wc -l <"$work/ctags.f")")"
done

"$build/all_target_check" --modern --dump -L "$work/kernel.list" >"$work/index"
for k in s u g t d e v p f; do
  awk -v k="$k" '$1 == k { print $2, $3, $4 }' "$work/ctags" | LC_ALL=C sort -u >"$work/c.$k"
  awk -v k="$k" '$1 == k { print $2, $3, $4 }' "$work/index" | LC_ALL=C sort -u >"$work/i.$k"
  found=$(LC_ALL=C comm -12 "$work/c.$k" "$work/i.$k" | wc -l)
  named=$(grep -vc '^__anon' "$work/c.$k" || true)
  found_named=$(LC_ALL=C comm -12 "$work/c.$k" "$work/i.$k" | grep -vc '^__anon' || true)
  echo "kernel ctags kind $k, the index (--modern): $(share "$found" "$(wc -l <"$work/c.$k")");" \
    "named: $(share "$found_named" "$named"); the index has $(wc -l <"$work/i.$k")"
done
