# The Debian package, made from the install rules by CPack: `make package`, or cpack -G DEB in
# the build folder. Dependencies come from the binaries (dpkg-shlibdeps). No maintainer scripts
# are needed: the MIME database, the desktop database, the icon cache, the manual page index
# and gdk-pixbuf's loader cache are refreshed by the file triggers of shared-mime-info,
# desktop-file-utils, hicolor-icon-theme, man-db and libgdk-pixbuf-2.0-0 on their folders.
set(RUVELO_PACKAGE_MAINTAINER "Ruvelo developers <ruvelo@example.org>" CACHE STRING
    "Maintainer field of the Debian package")

# Files every Debian package carries; a plain install keeps them too, as its documentation.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/changelog ${CMAKE_BINARY_DIR}/packaging/changelog
  COMMAND gzip -9 -n -f ${CMAKE_BINARY_DIR}/packaging/changelog
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ruvelo)
set(CPACK_PACKAGE_VENDOR "Ruvelo developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter of pictures into XQI files")
set(CPACK_PACKAGE_DESCRIPTION
    "Ruvelo turns GIF, BMP, JPEG and PNG pictures into XQI files: one still picture\n"
    "coded with the syntax of an intra-coded MPEG-1 picture, with its size and an\n"
    "optional palette in user-data fields. The same picture and settings give the\n"
    "same bytes on every machine.\n"
    "\n"
    "The package holds the converter dialog (ruvelo), the command-line program\n"
    "(ruvelo-cli) that converts, checks and decodes XQI files, their manual pages,\n"
    "a bash completion, a desktop entry and the image/x-xqi MIME type.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${RUVELO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RUVELO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Modes as Debian wants them whatever the umask of the one who builds the package.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
