# Installing and packaging. Under the prefix: the viewer and duzazida-level
# in bin/, their manual pages in share/man/man1/, the sample levels and
# their texts in share/duzazida/, the README in share/doc/duzazida/. CPack
# makes a Debian package of the same with the prefix /usr.
#
# The viewer's own install rule stands beside its target in the top level.

install(TARGETS duzazida-level RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages, compressed as Debian installs them.
find_program(GZIP_PROGRAM gzip)
set(MANUAL_PAGES ${PROJECT_SOURCE_DIR}/man/duzazida.1 ${PROJECT_SOURCE_DIR}/man/duzazida-level.1)
if(GZIP_PROGRAM)
  set(INSTALLED_MANUAL_PAGES)
  foreach(page ${MANUAL_PAGES})
    get_filename_component(name ${page} NAME)
    set(compressed ${PROJECT_BINARY_DIR}/man/${name}.gz)
    add_custom_command(
      OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E copy ${page} ${PROJECT_BINARY_DIR}/man/${name}
      COMMAND ${GZIP_PROGRAM} -9 -n -f ${PROJECT_BINARY_DIR}/man/${name}
      DEPENDS ${page}
      VERBATIM)
    list(APPEND INSTALLED_MANUAL_PAGES ${compressed})
  endforeach()
  add_custom_target(duzazida_manual_pages ALL DEPENDS ${INSTALLED_MANUAL_PAGES})
  if(TARGET duzazida_install_tests)
    add_dependencies(duzazida_install_tests duzazida_manual_pages)
  endif()
else()
  set(INSTALLED_MANUAL_PAGES ${MANUAL_PAGES})
endif()
install(FILES ${INSTALLED_MANUAL_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

file(GLOB SAMPLE_LEVEL_TEXTS ${PROJECT_SOURCE_DIR}/samples/[0-9][0-9]-*.txt)
install(FILES ${PROJECT_BINARY_DIR}/samples/samples.lvl DESTINATION ${CMAKE_INSTALL_DATADIR}/duzazida)
install(FILES ${SAMPLE_LEVEL_TEXTS} DESTINATION ${CMAKE_INSTALL_DATADIR}/duzazida/samples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (package dpkg-dev) reads the libraries the programs link;
# without it the package names them itself.
find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12), libncursesw6 (>= 6), libtinfo6 (>= 6)")
endif()
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")
include(CPack)
