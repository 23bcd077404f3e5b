# Shared by the bench scripts; source it after `set -euo pipefail`:
#   bench_setup NAME [TOOL...]   corpus_kernel, corpus_jdk, corpus_cpp (from
#                                prepare_corpora.sh), a scratch $work removed
#                                at exit; ends with status 2 when a TOOL is
#                                missing
#   listing DIR FIND-ARGS...     the matching files under DIR, relative and
#                                sorted bytewise
#   medians JSON [FORMAT]        a hyperfine export's medians in seconds, in
#                                order, one line, each printed with FORMAT
#                                (default %.3f)
#   median [FORMAT]              the median of the numbers on standard input,
#                                one a line (the mean of the two middle ones
#                                for an even count), printed with FORMAT
#                                (default %.3f)
#   peak_kb COMMAND...           the largest resident size of any process of
#                                COMMAND, in KB (its output thrown away)
#   ratio A B [DIGITS]           A / B as "1.5x", DIGITS decimals (default 1)
#   percent A B                  100 A / B as "99.5%"
#   vexscan_mode BUILD [--modern]  sets $vexscan: BUILD's vexscan, or with
#                                --modern a wrapper that always adds it
#   ctags_for CORPUS             Universal Ctags' command for a corpus (kernel-c,
#                                jdk, cpp...), one word a line: its kinds nearest
#                                to vexscan's definitions, in ctags' cross-
#                                reference format, which is vexscan's tag line
bench_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

bench_setup() {
  local name=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is needed (make deps-check)" >&2; exit 2; }
  done
  eval "$("$bench_here/prepare_corpora.sh" | sed 's/^/corpus_/')"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

listing() {
  local dir=$1
  shift
  (cd "$dir" && find . -type f \( "$@" \) | sed 's|^\./||' | LC_ALL=C sort)
}

medians() {
  python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(" ".join(sys.argv[2] % x["median"] for x in r))' "$1" "${2:-%.3f}"
}

median() {
  LC_ALL=C sort -g | awk -v fmt="${1:-%.3f}" '{ a[NR] = $1 }
    END { if (NR) printf fmt "\n", (a[int((NR + 1) / 2)] + a[int(NR / 2) + 1]) / 2 }'
}

peak_kb() {
  /usr/bin/time -o "$work/rss" -f %M "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/rss"
}

ratio() { awk -v a="$1" -v b="$2" -v d="${3:-1}" 'BEGIN { printf "%.*fx", d, a / b }'; }

percent() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f%%", b ? 100 * a / b : 0 }'; }

ctags_for() {
  local map=--langmap=C:+.h
  # The C++ corpus's headers are C++, for both programs.
  [ "$1" = cpp ] && map=--langmap=C++:+.h
  printf '%s\n' ctags --options=NONE -x "--_xformat=%-16N %4n %-16F %C" --sort=no "$map" \
    --kinds-C=f --kinds-C++=fc --kinds-Java=cim --kinds-Asm=dl --kinds-YACC=-l --extras=+g
}

vexscan_mode() {
  vexscan=$1/vexscan
  if [ "${2:-}" = --modern ]; then
    printf '#!/bin/sh\nexec %q --modern "$@"\n' "$1/vexscan" >"$work/vexscan"
    chmod +x "$work/vexscan"
    vexscan=$work/vexscan
  fi
}
