#!/usr/bin/env bash
# Unpacks the benchmark corpora from Debian packages into a cache directory
# (default /var/tmp/vexcorpus; override with VEX_CORPUS). Idempotent: a corpus
# already unpacked is left alone. Needs network access to Debian's archive,
# not installation: packages are fetched with `apt-get download` and unpacked
# with `dpkg -x`.
#   kernel: linux-source-6.1 (C, yacc, assembler)
#   jdk:    openjdk-17-source (Java, from its src.zip)
#   cpp:    juce-modules-source-data and googletest's sources
#   glibc:  glibc-source (C; the release tarball it holds)
# Prints the corpus directories, one per line, as NAME=DIR. The first run
# takes a few minutes (about 210 MB of packages); later ones, a second. Needs
# apt-get, dpkg-deb, tar with xz and python3.
set -euo pipefail
cache=${VEX_CORPUS:-/var/tmp/vexcorpus}
mkdir -p "$cache/debs" "$cache/root"
cd "$cache"

fetch() {  # package...
  local need=()
  for p in "$@"; do
    ls debs/"$p"_*.deb >/dev/null 2>&1 || need+=("$p")
  done
  if [ ${#need[@]} -gt 0 ]; then
    (cd debs && apt-get download "${need[@]}" >/dev/null 2>&1) || {
      apt-get update -qq && (cd debs && apt-get download "${need[@]}" >/dev/null)
    }
  fi
  for p in "$@"; do
    [ -f "root/.unpacked-$p" ] && continue
    dpkg -x debs/"$p"_*.deb root
    touch "root/.unpacked-$p"
  done
}

# Earlier runs may have left the packages at the top of the cache.
for f in *.deb; do [ -e "$f" ] && mv "$f" debs/; done

fetch linux-source-6.1 openjdk-17-source juce-modules-source-data glibc-source

kernel=root/usr/src/linux-source-6.1
if [ ! -d "$kernel" ]; then
  tar -C root/usr/src -xf root/usr/src/linux-source-6.1.tar.xz
fi

jdk=$cache/jdk
if [ ! -d "$jdk" ]; then
  zip=$(find root -name src.zip | head -n 1)
  mkdir -p "$jdk.tmp"
  (cd "$jdk.tmp" && python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(".")' "$cache/$zip")
  mv "$jdk.tmp" "$jdk"
fi

cpp=$cache/cpp
if [ ! -d "$cpp" ]; then
  mkdir -p "$cpp.tmp"
  juce=root/usr/share/juce
  cp -a "$juce" "$cpp.tmp/juce"
  if [ -d /usr/src/googletest ]; then
    cp -a /usr/src/googletest "$cpp.tmp/googletest"
  fi
  mv "$cpp.tmp" "$cpp"
fi

# The package holds the release tarball, glibc-VERSION.tar.xz; its top
# directory is glibc-VERSION.
glibc_tar=$(ls root/usr/src/glibc/glibc-*.tar.xz | head -n 1)
glibc=root/usr/src/glibc/$(basename "$glibc_tar" .tar.xz)
if [ ! -d "$glibc" ]; then
  rm -rf "$glibc.tmp"
  mkdir -p "$glibc.tmp"
  tar -C "$glibc.tmp" -xf "$glibc_tar"
  mv "$glibc.tmp/$(basename "$glibc")" "$glibc"
  rmdir "$glibc.tmp"
fi

echo "kernel=$cache/$kernel"
echo "jdk=$jdk"
echo "cpp=$cpp"
echo "glibc=$cache/$glibc"
