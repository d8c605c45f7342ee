# 32-bit Windows (the home platform) with Debian's MinGW-w64 (POSIX threads).
# This machine cannot execute 32-bit code, so the build is compiled and linked only.
set(DUOMARK_MINGW_TRIPLE i686-w64-mingw32)
set(DUOMARK_MINGW_RUNS_HERE OFF)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
