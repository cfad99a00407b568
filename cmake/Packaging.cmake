# Installing and packaging. Under the prefix: the viewer and duzazida-level
# in bin/, their manual pages in share/man/man1/, their bash completion in
# share/bash-completion/completions/, the sample levels and
# their texts in share/duzazida/, the README and the copyright file in
# share/doc/duzazida/. CPack
# makes a Debian package of the same with the prefix /usr.
#
# The viewer's own install rule stands beside its target in the top level.

install(TARGETS duzazida-level RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages. They name the sample levels and their texts: the build
# tree gets pages that name those of the build (build/samples/samples.lvl,
# the texts in the source tree), read with `man -l build/man/duzazida.1`
# as --help says; the install fills them in again for the prefix it
# installs under.
set(DUZAZIDA_SAMPLE_LEVELS ${PROJECT_BINARY_DIR}/samples/samples.lvl)
set(DUZAZIDA_SAMPLE_TEXTS ${PROJECT_SOURCE_DIR}/samples)
foreach(page duzazida.1 duzazida-level.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page} ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
endforeach()
find_program(GZIP_PROGRAM gzip)
configure_file(${CMAKE_CURRENT_LIST_DIR}/InstallManualPages.cmake.in
               ${PROJECT_BINARY_DIR}/InstallManualPages.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/InstallManualPages.cmake)

# Bash completion, where bash-completion looks for a command's own file
# the first time it is completed: under /usr/share for the package, and
# under the prefix of any installation (found through XDG_DATA_DIRS, or
# beside the program's bin/).
foreach(program duzazida duzazida-level)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/${program}.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()

file(GLOB SAMPLE_LEVEL_TEXTS ${PROJECT_SOURCE_DIR}/samples/[0-9][0-9]-*.txt)
install(FILES ${PROJECT_BINARY_DIR}/samples/samples.lvl DESTINATION ${CMAKE_INSTALL_DATADIR}/duzazida)
install(FILES ${SAMPLE_LEVEL_TEXTS} DESTINATION ${CMAKE_INSTALL_DATADIR}/duzazida/samples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian asks every package for its copyright and licence in
# share/doc/PACKAGE/copyright.
install(FILES ${PROJECT_SOURCE_DIR}/COPYRIGHT DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
# and for its changelog, in Debian's format, as changelog.gz.
if(GZIP_PROGRAM)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG)
  execute_process(COMMAND ${GZIP_PROGRAM} -9 -n -c ${PROJECT_SOURCE_DIR}/CHANGELOG
                  OUTPUT_FILE ${PROJECT_BINARY_DIR}/changelog.gz RESULT_VARIABLE changelog_status)
  if(NOT changelog_status EQUAL 0)
    message(FATAL_ERROR "gzip failed on CHANGELOG")
  endif()
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The web viewer (share/duzazida/web/), when scripts/web.sh has built it
# by the time of the installation; DUZAZIDA_WEB_SITE names another site.
set(DUZAZIDA_WEB_SITE ${PROJECT_SOURCE_DIR}/build-web/site CACHE PATH "The built web viewer to install")
install(DIRECTORY ${DUZAZIDA_WEB_SITE}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/duzazida/web OPTIONAL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME duzazida)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "DUZAZIDA maintainers")
set(CPACK_PACKAGE_CONTACT "DUZAZIDA maintainers <maintainers@users.noreply.c-seed-87035b49.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen terminal viewer for Zubaq level files")
set(CPACK_PACKAGE_DESCRIPTION "\
DUZAZIDA shows the levels of a Zubaq level file one at a time, in the
glyphs and colours of the PC text screen, in any modern terminal, and lets
you step through the levels and switch the view options. duzazida-level
turns level files into a plain text form and back. A set of sample levels
is included.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not games: Debian keeps that section for packages with programs in
# /usr/games, and this one is a viewer and a file tool in /usr/bin.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (package dpkg-dev) reads the libraries the programs link;
# without it the package names them itself: the C and C++ run time, ncurses
# and the sound server's library for the viewer, and libdeflate for the PNG
# pictures of both programs.
find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12), libncursesw6 (>= 6), libtinfo6 (>= 6), libdeflate0 (>= 1.14), libpulse0 (>= 14)")
endif()
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")
include(CPack)
