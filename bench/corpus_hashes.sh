#!/usr/bin/env bash
# Fingerprints of vexscan's output over the real corpora, so that a change
# meant only to make the scanner faster can be shown to change no byte of
# what it prints.
#   bench/corpus_hashes.sh [build-dir]           record bench/corpus-hashes.txt
#   bench/corpus_hashes.sh --check [build-dir]   compare a build against it
# Each corpus (kernel .c/.h, .y and .S files, the JDK's .java files, the C++
# files) is scanned in the default mode, with -r and -s against a VDEFS made
# from that corpus's own default output (vexdb -C), and with -d -t and -w
# (standard error hashed too). Corpora come from bench/prepare_corpora.sh.
# Takes about 5 minutes; needs nothing beyond the build.
set -euo pipefail
check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
record=$here/corpus-hashes.txt
source "$here/lib.sh"
bench_setup corpus_hashes.sh

deb_version() {  # package: the version of the .deb the corpus was unpacked from
  local f
  f=$(ls "${VEX_CORPUS:-/var/tmp/vexcorpus}"/debs/"$1"_*.deb 2>/dev/null | head -n 1)
  if [ -n "$f" ]; then dpkg-deb -f "$f" Version; else echo unknown; fi
}

listing "$corpus_kernel" -name '*.c' -o -name '*.h' >"$work/kernel-c.list"
listing "$corpus_kernel" -name '*.y' >"$work/kernel-yacc.list"
listing "$corpus_kernel" -name '*.S' >"$work/kernel-asm.list"
listing "$corpus_jdk" -name '*.java' >"$work/jdk.list"
listing "$corpus_cpp" -name '*.cpp' -o -name '*.cc' -o -name '*.h' >"$work/cpp.list"

{
  echo "# sha256 of vexscan's standard output (and standard error where named)"
  echo "# corpora: linux-source-6.1 $(deb_version linux-source-6.1)," \
    "openjdk-17-source $(deb_version openjdk-17-source)," \
    "juce-modules-source-data $(deb_version juce-modules-source-data)," \
    "googletest $(dpkg-query -W -f '${Version}' googletest 2>/dev/null || echo unknown)"
  for entry in kernel-c:kernel kernel-yacc:kernel kernel-asm:kernel jdk:jdk cpp:cpp; do
    name=${entry%%:*}
    dirvar=corpus_${entry##*:}
    list=$work/$name.list
    extra=()
    [ "$name" = cpp ] && extra=(--langmap=cpp:.cc.cpp.h)
    cd "${!dirvar}"
    echo "$name files $(wc -l <"$list")"
    db=$work/$name.db
    mkdir -p "$db"
    xargs -a "$list" "$build/vexscan" "${extra[@]}" | "$build/vexdb" -C "$db/VDEFS"
    for mode in "" -r -s "-d -t" -w; do
      # shellcheck disable=SC2086  # the mode is one or two words
      VDEFSDBPATH=$db xargs -a "$list" "$build/vexscan" "${extra[@]}" $mode \
        >"$work/out" 2>"$work/err" || echo "$name ${mode:-default} status $?"
      printf '%s %s stdout %s %d\n' "$name" "${mode:-default}" \
        "$(sha256sum <"$work/out" | cut -c1-64)" "$(wc -l <"$work/out")"
      if [ "$mode" = "-d -t" ] || [ "$mode" = -w ]; then
        printf '%s %s stderr %s %d\n' "$name" "${mode:-default}" \
          "$(sha256sum <"$work/err" | cut -c1-64)" "$(wc -l <"$work/err")"
      fi
    done
  done
} | sed 's/-d -t/-d+-t/' >"$work/hashes"

if [ "$check" = 1 ]; then
  if diff -u "$record" "$work/hashes"; then
    echo "corpus output identical ($(grep -c stdout "$record") outputs)"
  else
    echo "corpus output DIFFERS from $record" >&2
    exit 1
  fi
else
  cp "$work/hashes" "$record"
  cat "$record"
fi
