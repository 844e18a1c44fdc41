# The part of the two Windows toolchain files that they share; they set
# KCFG_MINGW_TRIPLET first.
set(CMAKE_C_COMPILER ${KCFG_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KCFG_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KCFG_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KCFG_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every executable fully static: the C++ runtime, libgcc and winpthread are
# linked in, so that no DLL has to lie beside it and it imports only
# Windows's own (KERNEL32.dll, msvcrt.dll).
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# The tests run under wine, in a wine prefix of the build's own, or in the
# one that KCFG_WINE_PREFIX names (the test command gives both Windows builds
# one: a prefix takes wine some 18 s to make on two cores, and either kind
# of program runs in it).
get_filename_component(KCFG_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../../tools/wine-run ABSOLUTE)
set(KCFG_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix CACHE PATH "The wine prefix of the tests")
set(CMAKE_CROSSCOMPILING_EMULATOR ${KCFG_WINE_RUN} ${KCFG_WINE_PREFIX})
