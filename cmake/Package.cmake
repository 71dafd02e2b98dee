# A Debian package of the install layout: `cpack -G DEB` in the build directory.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qorl)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "QORL developers")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "QORL developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print an entry at random from a collection of short texts")
set(CPACK_PACKAGE_DESCRIPTION
    "qorl prints one entry, chosen at random, from a plain-text collection of short texts that\n"
    "lies beside the program, to standard output or, under a centred header, to a file or a\n"
    "printer port. It keeps an index of the collection, QORL.IDX, and rebuilds it when the\n"
    "collection is newer. A sample collection and its index come with the package.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links against decide its dependencies; without dpkg-shlibdeps the
# C library is the one it needs.
find_program(QORL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QORL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()

include(CPack)
