# Installation of the manual page, and the release packages: the Debian
# package (cpack -G DEB) and the archive for any Linux (cpack -G TGZ).
# Included from the top CMakeLists.txt after the install rule of the binary.
#
# Two install components: "system" is what `cmake --install` and the Debian
# package put under the prefix (bin/kcfg, share/man/man1/kcfg.1.gz);
# "archive" is the archive's flat folder (kcfg, kcfg.1, README.md), left out
# of a plain installation.

# The manual page, gzipped at build time as Debian installs man pages; -n
# leaves the name and time stamp out, so the package builds reproducibly.
set(KCFG_MAN_PAGE ${CMAKE_CURRENT_SOURCE_DIR}/docs/kcfg.1)
find_program(KCFG_GZIP gzip)
if(KCFG_GZIP)
  set(KCFG_MAN_PAGE_GZ ${CMAKE_CURRENT_BINARY_DIR}/man/kcfg.1.gz)
  add_custom_command(
    OUTPUT ${KCFG_MAN_PAGE_GZ}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E copy ${KCFG_MAN_PAGE} ${CMAKE_CURRENT_BINARY_DIR}/man/kcfg.1
    COMMAND ${KCFG_GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/man/kcfg.1
    DEPENDS ${KCFG_MAN_PAGE}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(kcfg_man_page ALL DEPENDS ${KCFG_MAN_PAGE_GZ})
  install(FILES ${KCFG_MAN_PAGE_GZ} DESTINATION share/man/man1 COMPONENT system)
else()
  install(FILES ${KCFG_MAN_PAGE} DESTINATION share/man/man1 COMPONENT system)
endif()
install(TARGETS kcfg RUNTIME DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
install(FILES ${KCFG_MAN_PAGE} ${CMAKE_CURRENT_SOURCE_DIR}/README.md DESTINATION .
        COMPONENT archive EXCLUDE_FROM_ALL)

# The packages' architecture, in Debian's names, from the target's multiarch
# triplet (a cross build's too); what dpkg says of this machine else.
set(KCFG_DEBIAN_ARCHITECTURES
    x86_64-linux-gnu amd64 i386-linux-gnu i386 aarch64-linux-gnu arm64 arm-linux-gnueabihf armhf)
list(FIND KCFG_DEBIAN_ARCHITECTURES "${CMAKE_LIBRARY_ARCHITECTURE}" KCFG_TRIPLET_AT)
if(KCFG_TRIPLET_AT GREATER_EQUAL 0)
  math(EXPR KCFG_TRIPLET_AT "${KCFG_TRIPLET_AT} + 1")
  list(GET KCFG_DEBIAN_ARCHITECTURES ${KCFG_TRIPLET_AT} KCFG_PACKAGE_ARCHITECTURE)
else()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE KCFG_PACKAGE_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

set(KCFG_PACKAGE_MAINTAINER "kcfg developers <kcfg@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

# Values reach CPack as written here, backslashes included.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME kcfg)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kcfg developers")
set(CPACK_PACKAGE_CONTACT ${KCFG_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "setup program for The castle of the Kelvothar, an add-on for LORD")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Each package takes the components its kind needs (set per generator in
# cpack_generator.cmake), all of them in one package.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_generator.cmake)
set(CPACK_ARCHIVE_FILE_NAME kcfg-${PROJECT_VERSION}-linux-${KCFG_PACKAGE_ARCHITECTURE})

set(CPACK_DEBIAN_PACKAGE_NAME kcfg)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KCFG_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${KCFG_PACKAGE_ARCHITECTURE})
# The binary is linked statically: no shared library to depend on (the
# package test checks that it needs none).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# The extended description; CPack puts the summary above it as the synopsis.
# A line of a single full stop is an empty line of the description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "kcfg sets up The castle of the Kelvothar, an add-on for the BBS door game
LORD (Legend of the Red Dragon). From a one-key, 16-colour terminal menu the
sysop records the sysop's name, the BBS name and the LORD and add-on
directories in KELVO.CFG, creates the add-on's data file KELVO.DAT,
registers the add-on in LORD's add-on list 3RDPARTY.DAT, optionally
announces it in LORD's daily log LOGNOW.TXT, and takes it out again.
.
DOS paths such as C:\\BBS\\LORD are mapped onto the file system, with names
matched regardless of letter case.")

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/")

include(CPack)
