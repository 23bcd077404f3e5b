#!/usr/bin/env bash
# Builds the Debian package, installs it system-wide, checks what a user
# gets, and removes it again.
#   scripts/package_test.sh
# Needs root (apt-get install), cmake, cpack, dpkg-dev and lintian (all from
# `make deps-check`). Environment: JOBS
# (compile jobs, default 3), KEEP_DEB=DIR (copy the .deb there).
# The build happens in a scratch directory, so no build tree of the checkout
# is touched. Not run by ctest: it changes the system. It refuses to run when
# a package named vestra is already installed, so that it never removes one
# it did not install itself.
# Exit status: 0 when every check passed, 1 otherwise, 2 when it cannot run.
set -u
source "$(dirname "$0")/../tests/check.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-3}

if [ "$(id -u)" -ne 0 ]; then
  echo "package_test.sh: must run as root (it installs the package)" >&2
  exit 2
fi
if dpkg -s vestra >/dev/null 2>&1; then
  echo "package_test.sh: vestra is already installed; remove it first" >&2
  exit 2
fi

work=$(mktemp -d)
installed=0
cleanup() {
  if [ $installed -eq 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq vestra >/dev/null 2>&1 ||
      dpkg -r vestra >/dev/null 2>&1
  fi
  rm -rf "$work"
}
trap cleanup EXIT


# Build and pack.
build=$work/build
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEX_TESTS=OFF \
         -DVEX_BENCH=OFF -DVEX_WERROR=ON &&
       cmake --build "$build" -j "$jobs" &&
       (cd "$build" && cpack -G DEB); } >"$work/build.log" 2>&1; then
  tail -n 30 "$work/build.log"
  echo "package_test.sh: the package could not be built" >&2
  exit 1
fi
deb=$(find "$build" -maxdepth 1 -name 'vestra_*.deb' | head -n 1)
[ -n "$deb" ] || { echo "package_test.sh: cpack made no .deb" >&2; exit 1; }
echo "package: $deb"
[ -n "${KEEP_DEB:-}" ] && cp "$deb" "$KEEP_DEB"/
version=$("$build/vexscan" --version)

# The package's control data.
field() { dpkg-deb -f "$deb" "$1"; }
check "Package is vestra" test "$(field Package)" = vestra
check "Version is $version" test "$(field Version)" = "$version"
check "Depends names libdb5.3 ($(field Depends))" grep -qE '(^|, )libdb5\.3( |,|$)' <<<"$(field Depends)"
check "Depends names libc6 ($(field Depends))" grep -qE '(^|, )libc6( |,|$)' <<<"$(field Depends)"
check "Recommends names bash-completion ($(field Recommends))" \
  grep -qE '(^|, )bash-completion( |,|$)' <<<"$(field Recommends)"
check "Maintainer has a real mail host ($(field Maintainer))" \
  grep -qE '<[^@>]+@[a-z0-9-]+(\.[a-z0-9-]+)+>$' <<<"$(field Maintainer)"

# Debian's own checks: no error and no warning (copyright file, changelog,
# maintainer address, description lines, ...). Informational tags are left.
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1
  lintian_status=$?
  grep -E '^[EW]: ' "$work/lintian.log"
  check "lintian reports no error or warning" test $lintian_status -eq 0
else
  check "lintian is installed (make deps-check)" false
fi

# Its files: the two programs and nothing else in bin.
dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|' >"$work/files"
check "only vexscan and vexdb in /usr/bin" \
  test "$(grep '^/usr/bin/.' "$work/files" | sort | tr '\n' ' ')" = "/usr/bin/vexdb /usr/bin/vexscan "

# Install, then use it as a user would: from PATH, in an empty directory.
if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: apt-get install"
  exit 1
fi
installed=1
clean_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
run() { env -i PATH=$clean_path HOME="$work" "$@"; }
check "vexscan is /usr/bin/vexscan" test "$(run sh -c 'command -v vexscan')" = /usr/bin/vexscan
check "vexdb is /usr/bin/vexdb" test "$(run sh -c 'command -v vexdb')" = /usr/bin/vexdb
check "vexscan --version" test "$(run vexscan --version)" = "$version"
check "vexdb --version" test "$(run vexdb --version)" = "$version"

mkdir "$work/use"
printf 'int f(void)\n{\n    return g();\n}\n' >"$work/use/a.c"
tags=$(cd "$work/use" && run vexscan a.c)
check "vexscan tags a file" test "$tags" = "f                   1 a.c              int f(void)"
(cd "$work/use" && printf '%s\n' "$tags" | run vexdb -C VDEFS)
check "vexdb builds a database" test "$(cd "$work/use" && run vexdb -L VDEFS)" = f

# Manual pages: found by man, and they render.
for prog in vexscan vexdb; do
  page=$(run man -w "$prog" 2>/dev/null)
  check "man -w $prog is under /usr/share/man/man1 ($page)" \
    grep -qE "^/usr/share/man/man1/$prog\.1(\.gz)?$" <<<"$page"
  check "man $prog shows its NAME line" \
    grep -q "^ *$prog - " <(run env MANWIDTH=80 man "$prog" 2>/dev/null)
done

# Completions: where bash-completion loads them, and they register.
for prog in vexscan vexdb; do
  file=/usr/share/bash-completion/completions/$prog
  check "$file installed" test -f "$file"
  check "$file registers _$prog" \
    grep -q "_$prog $prog\$" <(run bash -c "source $file && complete -p $prog")
done

# Removal leaves nothing of ours behind.
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq vestra >/dev/null 2>&1
installed=0
left=$(while read -r f; do [ -f "$f" ] && echo "$f"; done <"$work/files")
check "apt-get remove takes every file away ($left)" test -z "$left"

finish package
