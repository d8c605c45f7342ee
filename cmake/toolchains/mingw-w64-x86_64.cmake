# 64-bit Windows with Debian's MinGW-w64 (POSIX threads). The programs and tests
# run on this machine under wine64.
set(DUOMARK_MINGW_TRIPLE x86_64-w64-mingw32)
set(DUOMARK_MINGW_RUNS_HERE ON)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
