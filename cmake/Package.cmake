# The Debian package, made by `cmake --build --preset release --target
# package` from the files the install rules name, plus the two files every
# Debian package carries in its documentation folder: the copyright (the
# licence in Debian's machine-readable form) and the changelog.
set(GLIMO_PACKAGE_MAINTAINER "GlimoVGA installer authors <glimo-install@example.org>"
    CACHE STRING "The package's maintainer, as Name <address>")

# The copyright file follows LICENSE: its copyright line, then its text
# without the title and that line, indented one space, with " ." for the
# empty lines.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE glimo_license)
string(REGEX MATCH "\nCopyright \\(c\\) ([^\n]*)\n" glimo_copyright "${glimo_license}")
set(glimo_copyright ${CMAKE_MATCH_1})
string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" glimo_license "${glimo_license}")
string(REGEX REPLACE "\n+$" "" glimo_license "${glimo_license}")
string(REPLACE "\n\n" "\n.\n" glimo_license "${glimo_license}")
string(REPLACE "\n" "\n " glimo_license " ${glimo_license}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: glimo-install\n"
     "\n"
     "Files: *\n"
     "Copyright: ${glimo_copyright}\n"
     "License: Expat\n"
     "${glimo_license}\n")

# The date of the release entry follows SOURCE_DATE_EPOCH when it is set, so
# a build of one commit can give the same package twice.
string(TIMESTAMP GLIMO_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(cmake/debian-changelog.in ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
  COMMAND ${GZIP} -9nkf ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
  COMMENT "Compressing the package's changelog")
add_custom_target(debian_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)

# Only in the package: a user installation has LICENSE already.
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright
              ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${glimo_doc_dir} COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glimo-install)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the GlimoVGA installer authors")
set(CPACK_PACKAGE_CONTACT ${GLIMO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "installer of the DOS game GlimoVGA, for the terminal")
# Wrapped by hand: the package tools show these lines as they are.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "glimo-install installs the game GlimoVGA from its distribution disk as\n"
  "the DOS installer on the disk did: an 80 x 25 text screen of framed,\n"
  "shadowed boxes in the terminal, a prompt for the source drive and one for\n"
  "the target path. DOS drive letters stand for host folders, or for FAT\n"
  "disk images and floppy drives read-only, with no root and no mount. It\n"
  "unpacks the game from the LHA (lh5) archive ZUZURI.KVF and can run\n"
  "unattended from a key script, logging every screen.\n"
  "\n"
  "kvf lists, tests, extracts, prints and builds such archives.\n"
  "\n"
  "A demo distribution disk is included.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# One package holding the programs' files and its own: the debian component
# exists so that `cmake --install` leaves those out, and the licence
# component is left out of the package, where the copyright file holds it.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL programs debian)

include(CPack)
