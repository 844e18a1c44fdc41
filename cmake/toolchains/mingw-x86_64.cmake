# Debian's MinGW-w64 cross compiler for 64-bit Windows (package
# g++-mingw-w64-x86-64-posix), in its variant with POSIX threads: the C++
# library's threads, mutexes and condition variables need them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KCFG_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
