# What `cmake --install` and the Debian package put where (Linux): the three
# programs, the stand-in bridge library in a folder of its own, the texts, and
# from packaging/ the manual pages, the desktop entry with its icons and AppStream
# metainfo, the bash completions, the systemd units of the watch service and the
# metrics timer, the Prometheus alert rules, the Nagios and Icinga 2 command
# definitions, the lock folder's tmpfiles.d entry and the emulator's shipped scenarios.
if(WIN32)
  return()
endif()

set(packaging_source ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_build ${PROJECT_BINARY_DIR}/packaging)
set(DUOMARK_APP_ID org.tarnwick.duomark)
set(DUOMARK_SCREENSHOT_URL "https://tarnwick-duomark.example/screenshots/window-raid1.png"
    CACHE STRING "Where the published docs/window-raid1.png is, for the AppStream metainfo")

set(programs duomark duomark-emu)
if(TARGET tarnwick-duomark)
  list(APPEND programs tarnwick-duomark)
endif()
install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS KVUsbDll LIBRARY DESTINATION ${DUOMARK_INSTALL_PRIVATE_LIBDIR})

# Manual pages, with the version and the installed places filled in, compressed.
set(manual_pages)
foreach(program ${programs})
  set(page ${packaging_build}/man/${program}.1)
  configure_file(${packaging_source}/man/${program}.1 ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND gzip -9nfk ${page}
    DEPENDS ${page}
    COMMENT "Compressing ${program}.1")
  list(APPEND manual_pages ${page}.gz)
endforeach()
add_custom_target(duomark_manual_pages ALL DEPENDS ${manual_pages})
install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${packaging_source}/completion/duomark.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME duomark)
install(FILES ${packaging_source}/completion/duomark-emu.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME duomark-emu)

# The units and the monitoring systems' command definitions name the installed
# duomark by its full path, known only at install time (the Debian package installs
# under another prefix than the build's).
install(CODE "set(DUOMARK_UNIT_SOURCE \"${packaging_source}/systemd\")
set(DUOMARK_UNIT_WORK \"${packaging_build}/systemd\")
set(DUOMARK_MONITORING_SOURCE \"${packaging_source}/monitoring\")
set(DUOMARK_MONITORING_WORK \"${packaging_build}/monitoring\")
set(DUOMARK_MONITORING_DIR \"${DUOMARK_INSTALL_TEXTDIR}/monitoring\")
set(DUOMARK_BINDIR \"${CMAKE_INSTALL_BINDIR}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallUnits.cmake)
# The shipped scenarios and their schema, to read and to copy (duomark-emu has them built in).
install(FILES ${DUOMARK_SCENARIO_FILES} DESTINATION ${DUOMARK_INSTALL_TEXTDIR}/scenarios)
# Prometheus loads the rules from where they are (rule_files in prometheus.yml).
install(FILES ${packaging_source}/prometheus/duomark.rules.yml DESTINATION ${DUOMARK_INSTALL_TEXTDIR}/prometheus)
# The machine-wide folder of the enclosures' locks, made at boot by systemd-tmpfiles
# (and at installation by the package's postinst).
install(FILES ${packaging_source}/tmpfiles/tarnwick-duomark.conf DESTINATION lib/tmpfiles.d)

if(TARGET tarnwick-duomark)
  install(FILES app/translations/Language.ini app/translations/GUI.ini DESTINATION ${DUOMARK_INSTALL_TEXTDIR})

  install(FILES ${packaging_source}/desktop/${DUOMARK_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(${packaging_source}/desktop/${DUOMARK_APP_ID}.metainfo.xml.in
                 ${packaging_build}/desktop/${DUOMARK_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${packaging_build}/desktop/${DUOMARK_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  set(icon ${packaging_source}/desktop/${DUOMARK_APP_ID}.svg)
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  # Desktops that draw no SVG take these, rendered from the same picture.
  find_program(DUOMARK_RSVG_CONVERT rsvg-convert)
  if(DUOMARK_RSVG_CONVERT)
    set(icons)
    foreach(size 48 128)
      set(png ${packaging_build}/icons/${size}/${DUOMARK_APP_ID}.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_build}/icons/${size}
        COMMAND ${DUOMARK_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${icon}
        DEPENDS ${icon}
        COMMENT "Rendering the ${size}x${size} icon")
      list(APPEND icons ${png})
      install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(duomark_icons ALL DEPENDS ${icons})
  else()
    message(WARNING "rsvg-convert not found: the PNG icons are left out (scripts/deps.sh installs it)")
  endif()
endif()

# Debian wants these in the package's documentation folder.
set(changelog ${packaging_build}/doc/changelog)
configure_file(${packaging_source}/debian/changelog ${changelog} COPYONLY)
add_custom_command(OUTPUT ${changelog}.gz
  COMMAND gzip -9nfk ${changelog}
  DEPENDS ${changelog}
  COMMENT "Compressing the changelog")
add_custom_target(duomark_changelog ALL DEPENDS ${changelog}.gz)
install(FILES ${changelog}.gz ${packaging_source}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${DUOMARK_PACKAGE_NAME})
