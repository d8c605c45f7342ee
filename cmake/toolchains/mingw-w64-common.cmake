# Shared part of the MinGW-w64 toolchain files; set DUOMARK_MINGW_TRIPLE and
# DUOMARK_MINGW_RUNS_HERE before including it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)  # Windows 7 API level
set(CMAKE_SYSTEM_PROCESSOR ${DUOMARK_MINGW_TRIPLE})

set(CMAKE_C_COMPILER ${DUOMARK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DUOMARK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DUOMARK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DUOMARK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Link the C++ and thread runtimes in, so every program and DLL runs from its
# folder alone, with no MinGW runtime DLLs to ship beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Test lists are read when CTest runs rather than after each build, so a build
# never needs to execute what it produced.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

if(DUOMARK_MINGW_RUNS_HERE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run)
endif()
