#!/usr/bin/env bash
# The Windows builds, cross-compiled with MinGW-w64:
#   windows-x64  built, and every test run under wine64;
#   windows-x86  the 32-bit home platform: compiled and linked only (no tests), because this
#                machine cannot execute 32-bit code.
# Both stand-in libraries are checked to export the 63 names, and the stand-in's own
# entry that names its enclosures' lock folder, undecorated.
# Runs from ./test when DUOMARK_WINDOWS=1, or on its own.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 googletest
jobs=${DUOMARK_JOBS:-$(nproc)}
started=$SECONDS

# The export names, exactly as the binding resolves them: the maker's 63 and our own one.
expected_exports() {
  {
    grep -o 'X([0-9]*, [A-Za-z0-9_]*)' bridge/BridgeEntries.h | sed 's/.*, \(.*\))/\1/'
    sed -n 's/.*kEnclosureLockFolderEntry = "\([A-Za-z]*\)";/\1/p' bridge/BridgeEntries.h
  } | sort
}

# Fails unless `dll` exports exactly those 64 names, with no decoration.
check_exports() {
  local objdump=$1 dll=$2
  if [ ! -f "$dll" ]; then
    echo "test-windows: $dll was not built" >&2
    return 1
  fi
  local actual
  actual=$("$objdump" -p "$dll" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort)
  if [ "$(expected_exports | wc -l)" -ne 64 ] || ! diff <(expected_exports) <(echo "$actual"); then
    echo "test-windows: $dll does not export exactly the 64 names" >&2
    return 1
  fi
  echo "test-windows: $dll exports the 64 names"
}

# The window's Windows code cannot be built here, for want of a Qt for MinGW, so
# it is compiled for errors and warnings only, against the host's Qt headers.
# Qt's own CMake targets define UNICODE on Windows; the window is built with
# QT_NO_KEYWORDS. The files are those that name Windows or test for it.
check_window_sources() {
  local qt=/usr/include/x86_64-linux-gnu/qt6
  local sources
  sources=$(grep -rlE --include='*.cpp' '_WIN32|Q_OS_WIN|<windows\.h>' app || true)
  if [ -z "$sources" ]; then
    echo "test-windows: no Windows sources found in app/" >&2
    return 1
  fi
  local source
  for source in $sources; do
    if ! x86_64-w64-mingw32-g++ -std=c++20 -fsyntax-only -Wall -Wextra -Werror \
        -DUNICODE -D_UNICODE -DQT_NO_KEYWORDS -I. \
        -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem "$qt/QtWidgets" "$source"; then
      echo "test-windows: $source does not compile for Windows" >&2
      return 1
    fi
  done
  echo "test-windows: the window's Windows sources compile ($(echo "$sources" | wc -l) files)"
}

# One Wine server, with Wine's own background services, for the whole run. The
# services are started here with their output going nowhere: a service started by
# a test program would hold that program's output pipe open, and CTest would wait.
scripts/wine-run wineboot -u >/dev/null 2>&1  # creates or updates the prefix
timeout 60 scripts/wine-run --server -w || true  # lets that first server end
scripts/wine-run --server -p || true  # fails only when one is running already
trap 'scripts/wine-run --server -k 2>/dev/null || true' EXIT
scripts/wine-run wineboot >/dev/null 2>&1

cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 -j "$jobs"
ctest --preset windows-x64 -j "$jobs"
check_exports x86_64-w64-mingw32-objdump build/windows-x64/bin/KVUsbDll.dll
check_window_sources

cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 -j "$jobs"
check_exports i686-w64-mingw32-objdump build/windows-x86/bin/KVUsbDll.dll

echo "test-windows: done in $((SECONDS - started)) s"
