# Installation and the Debian package.
#
#   cmake --install build [--prefix DIR]     bin/, share/man/man1/, bash completions
#   cd build && cpack -G DEB                  vestra_<version>_<arch>.deb
#
# The prefix is the usual CMAKE_INSTALL_PREFIX (default /usr/local); the
# package is always laid out under /usr, as Debian wants.  Only the two
# programs are installed: test and benchmark binaries stay in the build tree.

include(GNUInstallDirs)

install(TARGETS vex vexscan vexdb RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages.  Debian wants them compressed; where gzip is missing (a bare
# container) they are installed as plain roff, which man reads just as well.
set(VEX_MAN_PAGES ${CMAKE_SOURCE_DIR}/man/vex.1 ${CMAKE_SOURCE_DIR}/man/vexscan.1
                  ${CMAKE_SOURCE_DIR}/man/vexdb.1)
find_program(VEX_GZIP gzip)
if(VEX_GZIP)
  set(gz_pages "")
  foreach(page ${VEX_MAN_PAGES})
    get_filename_component(name ${page} NAME)
    set(plain ${CMAKE_BINARY_DIR}/man/${name})
    set(out ${plain}.gz)
    # -n keeps the timestamp and name out of the archive: the same page
    # gives the same bytes, so two builds give the same package.
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E copy ${page} ${plain}
      COMMAND ${VEX_GZIP} -9 -n -f ${plain}
      DEPENDS ${page}
      VERBATIM)
    list(APPEND gz_pages ${out})
  endforeach()
  add_custom_target(vex_man_pages ALL DEPENDS ${gz_pages})
  install(FILES ${gz_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${VEX_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# bash-completion loads completions/<command> on first use of the command.
install(FILES ${CMAKE_SOURCE_DIR}/completions/vex ${CMAKE_SOURCE_DIR}/completions/vexscan
              ${CMAKE_SOURCE_DIR}/completions/vexdb
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The copyright notice and the changelog, where Debian policy wants them:
# share/doc/vestra/copyright as it is, changelog.gz compressed with gzip -9n.
set(VEX_MAINTAINER "VESTRA developers <dev@vestra.dev>")
install(FILES ${CMAKE_SOURCE_DIR}/cmake/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
configure_file(${CMAKE_SOURCE_DIR}/cmake/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
if(VEX_GZIP)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
    COMMAND ${VEX_GZIP} -9 -n -k -f ${CMAKE_BINARY_DIR}/doc/changelog
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/changelog.in
    VERBATIM)
  add_custom_target(vex_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES ${CMAKE_BINARY_DIR}/doc/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# ---------------------------------------------------------------- packaging
set(CPACK_PACKAGE_NAME vestra)
set(CPACK_PACKAGE_VENDOR "VESTRA developers")
set(CPACK_PACKAGE_CONTACT "${VEX_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "source-code tag scanner and btree database tool")
# Lines of at most 80 characters (lintian's limit), as dpkg shows them.
set(CPACK_PACKAGE_DESCRIPTION
    "vexscan reads C, yacc, C++, Java and assembler sources and prints one\n\
tag line per definition, reference or symbol. vexdb builds and queries\n\
the Berkeley DB btree databases that those tag lines are loaded into.")
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "db5.3-util")
# The completions in share/bash-completion/completions are loaded by it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
# Both programs link Berkeley DB (libdb5.3), the C and the C++ runtime.
# dpkg-shlibdeps (dpkg-dev) reads them off the binaries, with the minimum
# versions the build needs; without it they are named by hand, unversioned.
# scripts/package_test.sh checks that libdb5.3 and libc6 are declared.
find_program(VEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VEX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libdb5.3, libc6, libstdc++6, libgcc-s1")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/VDEFS$")
include(CPack)
