# The Debian package, made by CPack from the install rules in cmake/Install.cmake:
#   cpack --config build/default/CPackConfig.cmake -B build/default/package
# scripts/package.sh makes it and checks it with lintian.
if(WIN32)
  return()
endif()

set(DUOMARK_PACKAGE_MAINTAINER "Tarnwick Duomark developers <packaging@tarnwick-duomark.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${DUOMARK_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarnwick Duomark developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration tool for two-disk RAID enclosures")
# The first line of the Debian description is the summary; CPack indents the rest
# and marks the empty line between the paragraphs.
set(CPACK_PACKAGE_DESCRIPTION "Tarnwick Duomark 2 configures external two-disk RAID enclosures whose USB or
IEEE 1394 bridge chip does the RAID itself. It shows each enclosure's RAID
mode and disks, says whether an array is degraded, broken or rebuilding,
creates, changes and deletes arrays, and requests and follows mirror rebuilds.

The package holds the window tarnwick-duomark, the command-line tool duomark
with a service that watches the enclosures, and a stand-in for the bridge
maker's library whose enclosures are emulated, driven by duomark-emu.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DUOMARK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies from the libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own catalogues, so that the buttons of the window's message boxes speak the
# language of its texts; without them they say "Yes", "No" and "OK".
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Makes the enclosures' lock folder at installation (systemd-tmpfiles makes it at boot).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postinst)
# Lintian's overrides, each with its reason, go into the package alone.
set(CPACK_DUOMARK_LINTIAN_OVERRIDES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides)
set(CPACK_INSTALL_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageOnlyFiles.cmake)
include(CPack)
