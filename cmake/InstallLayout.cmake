# Where `cmake --install` puts things (GNUInstallDirs), and the same places seen from
# the folder of the installed programs. The programs carry those relative paths, so
# an installed tree finds its bridge library and texts wherever it is moved as a whole.
include(GNUInstallDirs)

set(DUOMARK_PACKAGE_NAME tarnwick-duomark)
# The stand-in bridge library is no library for other programs: a folder of its own.
set(DUOMARK_INSTALL_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/${DUOMARK_PACKAGE_NAME}")
set(DUOMARK_INSTALL_TEXTDIR "${CMAKE_INSTALL_DATADIR}/${DUOMARK_PACKAGE_NAME}")

# Relative directories give the same answer under any prefix; absolute ones are
# taken as they are.
function(duomark_path_from_bindir out dir)
  cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE OUTPUT_VARIABLE to)
  set(from "${CMAKE_INSTALL_BINDIR}")
  cmake_path(ABSOLUTE_PATH from BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE)
  file(RELATIVE_PATH relative "${from}" "${to}")
  set(${out} "${relative}" PARENT_SCOPE)
endfunction()
duomark_path_from_bindir(DUOMARK_LIBDIR_FROM_BINDIR "${DUOMARK_INSTALL_PRIVATE_LIBDIR}")
duomark_path_from_bindir(DUOMARK_TEXTDIR_FROM_BINDIR "${DUOMARK_INSTALL_TEXTDIR}")
