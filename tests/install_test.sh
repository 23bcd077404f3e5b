#!/usr/bin/env bash
# The install rules, into a scratch prefix (nothing outside it is touched).
#   tests/install_test.sh BUILD_DIR
# Checks that `cmake --install --prefix` lays out exactly the two programs,
# both manual pages and both completions; that the installed programs run
# from there; that man reads the installed pages; and that the package
# configuration declares the Berkeley DB dependency. The full Debian package
# is checked by scripts/package_test.sh, which installs system-wide.
set -u
source "$(dirname "$0")/check.sh"
build=${1:?usage: install_test.sh BUILD_DIR}
build=$(cd "$build" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix


if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "install: 0 passed, 1 failed"
  exit 1
fi
(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) >"$work/files"

# The layout, file by file; a man page may be compressed or not.
while read -r want; do
  check "installs $want" grep -qxE "$want" "$work/files"
done <<'EOF'
bin/vex
bin/vexscan
bin/vexdb
share/man/man1/vex\.1(\.gz)?
share/man/man1/vexscan\.1(\.gz)?
share/man/man1/vexdb\.1(\.gz)?
share/bash-completion/completions/vex
share/bash-completion/completions/vexscan
share/bash-completion/completions/vexdb
EOF
check "bin holds only vex, vexscan and vexdb" \
  test "$(grep '^bin/' "$work/files" | tr '\n' ' ')" = "bin/vex bin/vexdb bin/vexscan "
check "installed programs are executable" test -x "$prefix/bin/vexscan" -a -x "$prefix/bin/vexdb"

# The installed copies run, and are the built ones.
for prog in vex vexscan vexdb; do
  check "$prog --version from the prefix" \
    test "$("$prefix/bin/$prog" --version)" = "$("$build/$prog" --version)"
done

# man finds the pages under the prefix by name, and they render.
for prog in vex vexscan vexdb; do
  if command -v man >/dev/null; then
    check "man finds $prog under the prefix" \
      grep -q "^ *$prog - " <(MANPATH=$prefix/share/man MANWIDTH=80 man "$prog" 2>/dev/null)
  fi
done

# The completions register their functions when sourced.
for prog in vex vexscan vexdb; do
  file=$prefix/share/bash-completion/completions/$prog
  check "completion for $prog registers _$prog" \
    grep -q "_$prog $prog\$" <(bash -c "source '$file' && complete -p $prog" 2>/dev/null)
done

# The package declares Berkeley DB: by hand, or through dpkg-shlibdeps,
# which names it only when the programs really link it.
config=$build/CPackConfig.cmake
check "CPack configuration exists" test -f "$config"
if grep -q 'set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS "ON")' "$config"; then
  check "vexdb links libdb (for dpkg-shlibdeps)" \
    grep -q 'libdb' <(ldd "$build/vexdb" 2>/dev/null)
  check "vexscan links libdb (for dpkg-shlibdeps)" \
    grep -q 'libdb' <(ldd "$build/vexscan" 2>/dev/null)
else
  check "Depends names libdb5.3" grep -qE 'CPACK_DEBIAN_PACKAGE_DEPENDS "[^"]*libdb5\.3' "$config"
fi

finish install
