# The release package of a Windows build (cpack -G ZIP): one folder,
# kcfg-VERSION-windows-PROCESSOR, holding kcfg.exe, README.txt (a text of its
# own for Windows, docs/README-windows.txt) and the manual page as plain text,
# kcfg.txt; both texts with CR LF line ends. Included from the top
# CMakeLists.txt in place of packaging.cmake.

find_program(KCFG_GROFF groff REQUIRED)
set(KCFG_WINDOWS_TEXTS ${CMAKE_CURRENT_BINARY_DIR}/windows-texts)
set(KCFG_TEXT_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/windows_text.cmake)
add_custom_command(
  OUTPUT ${KCFG_WINDOWS_TEXTS}/kcfg.txt
  COMMAND ${CMAKE_COMMAND} -DGROFF=${KCFG_GROFF} -DIN=${CMAKE_CURRENT_SOURCE_DIR}/docs/kcfg.1
          -DOUT=${KCFG_WINDOWS_TEXTS}/kcfg.txt -P ${KCFG_TEXT_SCRIPT}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/kcfg.1 ${KCFG_TEXT_SCRIPT}
  COMMENT "Rendering the manual page as text"
  VERBATIM)
add_custom_command(
  OUTPUT ${KCFG_WINDOWS_TEXTS}/README.txt
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_CURRENT_SOURCE_DIR}/docs/README-windows.txt
          -DPROJECT_VERSION=${PROJECT_VERSION} -DOUT=${KCFG_WINDOWS_TEXTS}/README.txt -P ${KCFG_TEXT_SCRIPT}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/README-windows.txt ${KCFG_TEXT_SCRIPT}
  COMMENT "Writing README.txt"
  VERBATIM)
add_custom_target(kcfg_windows_texts ALL
                  DEPENDS ${KCFG_WINDOWS_TEXTS}/kcfg.txt ${KCFG_WINDOWS_TEXTS}/README.txt)

install(TARGETS kcfg RUNTIME DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
install(FILES ${KCFG_WINDOWS_TEXTS}/README.txt ${KCFG_WINDOWS_TEXTS}/kcfg.txt DESTINATION .
        COMPONENT archive EXCLUDE_FROM_ALL)

set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kcfg)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kcfg developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "setup program for The castle of the Kelvothar, an add-on for LORD")
set(CPACK_STRIP_FILES ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL archive)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_FILE_NAME kcfg-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
