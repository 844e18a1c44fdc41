# The tests of a Windows build, run under wine through the toolchain file's
# emulator (tools/wine-run, in a wine prefix of the build's own).
#
# GoogleTest is built here for mingw from Debian's sources (package
# googletest, /usr/src/googletest); Debian's libgtest-dev holds Linux
# libraries only.
set(KCFG_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, for a Windows build")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${KCFG_GOOGLETEST_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Not optimised, as the test code: it compiles in half the time.
target_compile_options(gtest PRIVATE -O0)
target_compile_options(gtest_main PRIVATE -O0)

# The unit tests that need neither fork nor any other POSIX call, with the
# scripted terminal in place of the device: the console's pieces (the cell
# screen and key events among them), the text format and the list's edits,
# and the Windows file layer on real files.
set(KCFG_WINDOWS_UNIT_TESTS
    color_writer cp437 key_decoder line_editor locale_name screen cell_screen key_event
    text_format add_on_list wide_path host_error_windows file_layer_windows config_text
    dos_path_text)
list(TRANSFORM KCFG_WINDOWS_UNIT_TESTS REPLACE "(.+)" "${CMAKE_CURRENT_SOURCE_DIR}/unit/\\1_test.cpp")
add_executable(kcfg_unit_tests ${KCFG_WINDOWS_UNIT_TESTS}
                               ${CMAKE_CURRENT_SOURCE_DIR}/unit/support/fake_terminal.cpp
                               ${CMAKE_CURRENT_SOURCE_DIR}/unit/support/screen_recording.cpp)
target_include_directories(kcfg_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kcfg_unit_tests PRIVATE kcfg_menu kcfg_raw_calls GTest::gtest GTest::gtest_main)
# A path of this system: under wine, drive Z: is its root and the current
# drive of a program started from it.
target_compile_definitions(kcfg_unit_tests PRIVATE KCFG_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
                                                   KCFG_FILE_HOLDER="$<TARGET_FILE:kcfg_file_holder>")
add_dependencies(kcfg_unit_tests kcfg_file_holder)
# As the Linux builds' test code: not optimised, and the headers that every
# test takes parsed once.
target_compile_options(kcfg_unit_tests PRIVATE -O0)
target_precompile_headers(kcfg_unit_tests PRIVATE <gtest/gtest.h> <functional> <string> <string_view>
                                                  <vector>)
# Under wine each process start costs a third of a second: one process.
add_test(NAME unit COMMAND kcfg_unit_tests)

# The console layer's own tests, on the real device (windows/); test code,
# so not optimised either.
add_subdirectory(windows)
target_compile_options(kcfg_windows_console_tests PRIVATE -O0)
# The same on a console: run in a pseudo-terminal (tools/in-a-terminal),
# the program gets wine's console, and the tests of the cells drawn run too.
add_test(NAME windows.console.on_a_console
         COMMAND bash ${PROJECT_SOURCE_DIR}/tools/in-a-terminal ${CMAKE_CROSSCOMPILING_EMULATOR}
                 $<TARGET_FILE:kcfg_windows_console_tests>)

# kcfg_faulty.exe, for the fault sweep that the end-to-end tests run against
# it under wine (tests/e2e/fault_injection_test.cpp).
add_subdirectory(faults)

# The ZIP of this build.
add_test(NAME packaging.zip
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/packaging/zip_test.sh ${PROJECT_SOURCE_DIR}
                 ${PROJECT_VERSION} ${PROJECT_BINARY_DIR} ${CMAKE_SYSTEM_PROCESSOR})
set_tests_properties(packaging.zip PROPERTIES
  ENVIRONMENT "CPACK=${CMAKE_CPACK_COMMAND};OBJDUMP=${CMAKE_OBJDUMP};WINE_RUN=${PROJECT_SOURCE_DIR}/tools/wine-run"
  SKIP_RETURN_CODE 77
  TIMEOUT 240
  LABELS packaging)
