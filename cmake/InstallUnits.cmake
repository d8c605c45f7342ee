# Runs at install time, after install(CODE) in cmake/Install.cmake has set
# DUOMARK_UNIT_SOURCE, DUOMARK_UNIT_WORK, DUOMARK_MONITORING_SOURCE,
# DUOMARK_MONITORING_WORK, DUOMARK_MONITORING_DIR and DUOMARK_BINDIR: writes the files
# that run the installed duomark by its full path and installs them: the watch
# service's user and system units and the metrics timer's system units where systemd
# looks under the prefix (lib/systemd/user and lib/systemd/system), and the Nagios and
# Icinga 2 command definitions into DUOMARK_MONITORING_DIR.
if(IS_ABSOLUTE "${DUOMARK_BINDIR}")
  set(DUOMARK_INSTALLED_BINDIR "${DUOMARK_BINDIR}")
else()
  set(DUOMARK_INSTALLED_BINDIR "${CMAKE_INSTALL_PREFIX}/${DUOMARK_BINDIR}")
endif()
# file(INSTALL) adds DESTDIR and records the file in the install manifest.
foreach(kind user system)
  set(unit "${DUOMARK_UNIT_WORK}/${kind}/duomark-watch.service")
  configure_file("${DUOMARK_UNIT_SOURCE}/duomark-watch.${kind}.service.in" "${unit}" @ONLY)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/${kind}" TYPE FILE FILES "${unit}")
endforeach()
# The node exporter's folder is the system's: the metrics are a system unit only.
configure_file("${DUOMARK_UNIT_SOURCE}/duomark-metrics.service.in" "${DUOMARK_UNIT_WORK}/system/duomark-metrics.service" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system" TYPE FILE
     FILES "${DUOMARK_UNIT_WORK}/system/duomark-metrics.service" "${DUOMARK_UNIT_SOURCE}/duomark-metrics.timer")

if(IS_ABSOLUTE "${DUOMARK_MONITORING_DIR}")
  set(monitoring_dir "${DUOMARK_MONITORING_DIR}")
else()
  set(monitoring_dir "${CMAKE_INSTALL_PREFIX}/${DUOMARK_MONITORING_DIR}")
endif()
foreach(definition duomark.nagios.cfg duomark.icinga2.conf)
  configure_file("${DUOMARK_MONITORING_SOURCE}/${definition}.in" "${DUOMARK_MONITORING_WORK}/${definition}" @ONLY)
  file(INSTALL DESTINATION "${monitoring_dir}" TYPE FILE FILES "${DUOMARK_MONITORING_WORK}/${definition}")
endforeach()
