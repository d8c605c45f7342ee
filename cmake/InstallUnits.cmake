# Runs at install time, after install(CODE) in cmake/Install.cmake has set
# DUOMARK_UNIT_SOURCE, DUOMARK_UNIT_WORK and DUOMARK_BINDIR: writes the user and
# system units with the installed duomark's full path and installs them where
# systemd looks under the prefix (lib/systemd/user and lib/systemd/system).
if(IS_ABSOLUTE "${DUOMARK_BINDIR}")
  set(DUOMARK_INSTALLED_BINDIR "${DUOMARK_BINDIR}")
else()
  set(DUOMARK_INSTALLED_BINDIR "${CMAKE_INSTALL_PREFIX}/${DUOMARK_BINDIR}")
endif()
foreach(kind user system)
  set(unit "${DUOMARK_UNIT_WORK}/${kind}/duomark-watch.service")
  configure_file("${DUOMARK_UNIT_SOURCE}/duomark-watch.${kind}.service.in" "${unit}" @ONLY)
  # file(INSTALL) adds DESTDIR and records the file in the install manifest.
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/${kind}" TYPE FILE FILES "${unit}")
endforeach()
