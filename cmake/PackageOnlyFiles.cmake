# Run by CPack (CPACK_INSTALL_SCRIPTS) into the Debian package's staging tree only:
# files that belong to the package and not to a plain `cmake --install`.
file(INSTALL "${CPACK_DUOMARK_LINTIAN_OVERRIDES}"
     DESTINATION "${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides"
     RENAME "${CPACK_PACKAGE_NAME}")
