# The Debian package, as Debian lays one out: `cpack --config <build>/CPackConfig.cmake`.
# It holds the "program" component of Install.cmake (/usr/lib/qorl/qorl) and the "deb" component
# below in place of an install by hand's collection, bin link, plain manual and licence: beside
# the program, links to the collection, a conffile in /etc/qorl, and to its index in
# /var/lib/qorl; /usr/libexec/qorl/rebuild-index, which builds that index (from the postinst,
# and from the systemd path unit in /lib/systemd/system after each edit of the collection;
# cmake/debian/*.in); the link in /usr/games (section games), the manual gzipped, the copyright
# file and changelog in /usr/share/doc/qorl, and lintian's overrides
# (cmake/debian/lintian-overrides says why).
# Every member carries the build's stamp (QORL_SOURCE_DATE_EPOCH) and a mode of its own,
# whatever the umask of the build.
set(QORL_MAINTAINER "QORL developers <maintainers@users.noreply.c-seed-883b9627.example>")
set(QORL_DEBIAN_DIR "${CMAKE_CURRENT_LIST_DIR}/debian")
set(QORL_DEB_FILES "${CMAKE_CURRENT_BINARY_DIR}/deb-files")

# The package's version is the newest entry of the changelog, which must be the project's
# version with a Debian revision: "qorl (1.0.0-1) unstable; urgency=medium".
file(STRINGS "${QORL_DEBIAN_CHANGELOG}" _qorl_newest LIMIT_COUNT 1)
if(NOT _qorl_newest MATCHES "^qorl \\(([^-]+)-([^)]+)\\) ")
  message(FATAL_ERROR "${QORL_DEBIAN_CHANGELOG} does not begin with \"qorl (VERSION-REVISION)\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${QORL_DEBIAN_CHANGELOG} is at version ${CMAKE_MATCH_1}, the project at "
                      "${PROJECT_VERSION}: add an entry to the changelog")
endif()
set(QORL_DEBIAN_REVISION "${CMAKE_MATCH_2}")

# The copyright file in Debian's machine-readable format, with the licence text of LICENSE.
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" _qorl_license)
string(FIND "${_qorl_license}" "Permission is hereby granted" _qorl_body_start)
if(_qorl_body_start LESS 0)
  message(FATAL_ERROR "LICENSE does not hold the MIT licence text")
endif()
string(SUBSTRING "${_qorl_license}" ${_qorl_body_start} -1 _qorl_body)
string(STRIP "${_qorl_body}" _qorl_body)
# Continuation lines begin with a blank; an empty line is written as " .".
string(REPLACE "\n\n" "\n.\n" _qorl_body "${_qorl_body}")
string(REPLACE "\n" "\n " QORL_LICENSE_BODY " ${_qorl_body}")
configure_file("${QORL_DEBIAN_DIR}/copyright.in" "${QORL_DEB_FILES}/copyright" @ONLY)

# The manual and the changelog, compressed as Debian wants them: gzip -9, without the name and
# time stamp that -n leaves out, so that the bytes do not depend on when they were made.
find_program(QORL_GZIP gzip REQUIRED)
set(QORL_DEB_MANUAL "${QORL_DEB_FILES}/qorl.6.gz")
set(QORL_DEB_CHANGELOG "${QORL_DEB_FILES}/changelog.Debian.gz")
add_custom_command(
  OUTPUT "${QORL_DEB_MANUAL}" "${QORL_DEB_CHANGELOG}"
  COMMAND "${QORL_GZIP}" -9nc "${PROJECT_SOURCE_DIR}/man/qorl.6" > "${QORL_DEB_MANUAL}"
  COMMAND "${QORL_GZIP}" -9nc "${QORL_DEBIAN_CHANGELOG}" > "${QORL_DEB_CHANGELOG}"
  DEPENDS "${PROJECT_SOURCE_DIR}/man/qorl.6" "${QORL_DEBIAN_CHANGELOG}"
  COMMENT "Compressing the manual and the changelog for the Debian package")
add_custom_target(qorl_deb_files ALL DEPENDS "${QORL_DEB_MANUAL}" "${QORL_DEB_CHANGELOG}")

# Where the package's files lie. The program's directory holds the program and two links: the
# collection is the administrator's to edit, so it lives in /etc, where dpkg keeps an edit
# through upgrades; the index is state that runs rewrite, so it lives in /var and nothing under
# /usr changes. The links cross from /usr to other top-level directories, so they are absolute.
set(QORL_DEB_PREFIX /usr)
if(IS_ABSOLUTE "${QORL_INSTALL_PKGDIR}")
  set(QORL_DEB_PROGRAM_DIR "${QORL_INSTALL_PKGDIR}")
else()
  set(QORL_DEB_PROGRAM_DIR "${QORL_DEB_PREFIX}/${QORL_INSTALL_PKGDIR}")
endif()
set(QORL_DEB_CONFIG_DIR /etc/qorl)
set(QORL_DEB_STATE_DIR /var/lib/qorl)

# The games directory holds the link to the program, relative within /usr.
file(RELATIVE_PATH _qorl_games_target "${QORL_DEB_PREFIX}/games" "${QORL_DEB_PROGRAM_DIR}/qorl")
file(MAKE_DIRECTORY "${QORL_DEB_FILES}/games" "${QORL_DEB_FILES}/links")
file(CREATE_LINK "${_qorl_games_target}" "${QORL_DEB_FILES}/games/qorl" SYMBOLIC)
file(CREATE_LINK "${QORL_DEB_CONFIG_DIR}/QORL.DAT" "${QORL_DEB_FILES}/links/QORL.DAT" SYMBOLIC)
file(CREATE_LINK "${QORL_DEB_STATE_DIR}/QORL.IDX" "${QORL_DEB_FILES}/links/QORL.IDX" SYMBOLIC)

# The maintainer scripts, rebuild-index and the systemd units, with the paths above and the
# shared removal of stray indexes put in. rebuild-index ends with this status when the
# collection is missing or cannot be indexed, which the postinst reports and lets pass.
set(QORL_DEB_UNUSABLE_STATUS 65)
set(QORL_DEB_UNIT_DIR /lib/systemd/system)
set(QORL_DEB_REBUILD_DIR "${CMAKE_INSTALL_LIBEXECDIR}/qorl")
set(QORL_DEB_REBUILD_INDEX "${QORL_DEB_PREFIX}/${QORL_DEB_REBUILD_DIR}/rebuild-index")
configure_file("${QORL_DEBIAN_DIR}/stray-indexes.sh.in" "${QORL_DEB_FILES}/stray-indexes.sh" @ONLY)
file(READ "${QORL_DEB_FILES}/stray-indexes.sh" QORL_DEB_STRAY_INDEXES)
string(STRIP "${QORL_DEB_STRAY_INDEXES}" QORL_DEB_STRAY_INDEXES)
set(QORL_DEB_CONTROL_FILES)
foreach(_script postinst prerm postrm conffiles)
  configure_file("${QORL_DEBIAN_DIR}/${_script}.in" "${QORL_DEB_FILES}/control/${_script}" @ONLY)
  list(APPEND QORL_DEB_CONTROL_FILES "${QORL_DEB_FILES}/control/${_script}")
endforeach()
foreach(_file rebuild-index qorl-index.path qorl-index.service)
  configure_file("${QORL_DEBIAN_DIR}/${_file}.in" "${QORL_DEB_FILES}/${_file}" @ONLY)
endforeach()

# Left out of an install by hand (EXCLUDE_FROM_ALL); cpack asks for the component by name.
qorl_begin_component(deb games "${QORL_INSTALL_PKGDIR}" "${QORL_DEB_CONFIG_DIR}"
                     "${QORL_DEB_UNIT_DIR}" "${QORL_DEB_REBUILD_DIR}"
                     "${CMAKE_INSTALL_MANDIR}/man6" "${CMAKE_INSTALL_DOCDIR}"
                     share/lintian/overrides)
install(FILES "${QORL_DEB_FILES}/games/qorl" DESTINATION games COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES "${QORL_DEB_FILES}/links/QORL.DAT" "${QORL_DEB_FILES}/links/QORL.IDX"
        DESTINATION "${QORL_INSTALL_PKGDIR}" COMPONENT deb EXCLUDE_FROM_ALL)
install(PROGRAMS "${QORL_DEB_FILES}/rebuild-index" DESTINATION "${QORL_DEB_REBUILD_DIR}"
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES "${QORL_DEB_FILES}/qorl-index.path" "${QORL_DEB_FILES}/qorl-index.service"
        DESTINATION "${QORL_DEB_UNIT_DIR}" COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES "${QORL_COLLECTION}" DESTINATION "${QORL_DEB_CONFIG_DIR}"
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES "${QORL_DEB_MANUAL}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man6"
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES "${QORL_DEB_FILES}/copyright" "${QORL_DEB_CHANGELOG}"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES "${QORL_DEBIAN_DIR}/lintian-overrides" DESTINATION share/lintian/overrides
        RENAME qorl COMPONENT deb EXCLUDE_FROM_ALL)
qorl_end_component(deb)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qorl)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_RELEASE "${QORL_DEBIAN_REVISION}")
set(CPACK_PACKAGE_CONTACT "${QORL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QORL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print an entry at random from a collection of short texts")
# Each line within 80 columns, with the blank that the control file puts in front of it.
set(CPACK_PACKAGE_DESCRIPTION
    "qorl prints one entry, chosen at random, from a plain-text collection of\n"
    "short texts that lies beside the program: to standard output or, under a\n"
    "centred header, to a file or a printer port. It keeps an index of the\n"
    "collection, QORL.IDX, and rebuilds it when the collection is newer.\n"
    "The package brings a sample collection, /etc/qorl/QORL.DAT, which the\n"
    "administrator may edit or replace, and keeps its index in /var/lib/qorl.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${QORL_DEB_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${QORL_DEB_CONTROL_FILES}")
# The maintainer scripts 0755 and the conffiles list 0644, whatever the umask left them.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};program;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};deb;/")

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

# cpack stamps every member with SOURCE_DATE_EPOCH; the project file gives it this build's stamp
# when the environment has none.
set(CPACK_QORL_SOURCE_DATE_EPOCH "${QORL_SOURCE_DATE_EPOCH}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/CPackStamp.cmake")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/StagingModes.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/DebInstalledSize.cmake"
                              "${CMAKE_CURRENT_LIST_DIR}/DebMemberModes.cmake")

include(CPack)
