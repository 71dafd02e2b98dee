# The install layout: the program, QORL.DAT and a current QORL.IDX together in a directory of
# their own, a relative link to the program in the bin directory, the manual in section 6 and the
# licence. The program looks for its files beside its own resolved path, so the link finds them.
#
# Components: "program" (the program itself, stripped) goes into every install and into the
# Debian package; "local" (the collection and its index beside the program, the link in bin, the
# manual as it is, the licence) only into an install by hand; Package.cmake adds "deb", what the
# package has in their place.
include(GNUInstallDirs)

# lib/qorl, not the multiarch libdir: the directory holds a program and its data rather than a
# library, and the manual names it.
set(QORL_INSTALL_PKGDIR "lib/qorl" CACHE STRING
    "Directory, relative to the prefix, that holds the program, QORL.DAT and QORL.IDX")

set(QORL_COLLECTION "${CMAKE_CURRENT_SOURCE_DIR}/data/QORL.DAT")

# The index is made by the program itself, in a directory that holds only a copy of the program
# and of the collection, so that it is exactly what an installed copy would write.
# Beside it, the SHA-256 of the collection it was built from, for the check at install time.
set(QORL_INSTALLED_INDEX "${CMAKE_CURRENT_BINARY_DIR}/install-files/QORL.IDX")
add_custom_command(
  OUTPUT "${QORL_INSTALLED_INDEX}" "${QORL_INSTALLED_INDEX}.sha256"
  COMMAND "${CMAKE_COMMAND}"
          "-DQORL_PROGRAM=$<TARGET_FILE:qorl>"
          "-DQORL_DATA=${QORL_COLLECTION}"
          "-DQORL_STAGE=${CMAKE_CURRENT_BINARY_DIR}/index-stage"
          "-DQORL_OUTPUT=${QORL_INSTALLED_INDEX}"
          -P "${CMAKE_CURRENT_LIST_DIR}/BuildIndex.cmake"
  DEPENDS qorl "${QORL_COLLECTION}" "${CMAKE_CURRENT_LIST_DIR}/BuildIndex.cmake"
  COMMENT "Building the index of the sample collection with the program"
  VERBATIM)
add_custom_target(qorl_installed_index ALL DEPENDS "${QORL_INSTALLED_INDEX}")

# Every component opens with a script made for it from InstallBegin.cmake.in: the check that
# the collection about to be installed is the one the index was built from, then a note of the
# directories its destinations (the arguments after the component) would make, so that it can
# give them mode 0755 at its close (InstallDirectories.cmake): every user runs the installed
# program, whatever the umask of the one who installs. The uninstall removes those directories
# again when they are empty, from the record a whole install keeps here.
set(QORL_INSTALL_DIRECTORIES_RECORD "${CMAKE_CURRENT_BINARY_DIR}/install_directories.txt")
set(QORL_INSTALL_RECORDS "${CMAKE_CURRENT_BINARY_DIR}/installs")

function(qorl_begin_component component)
  set(_qorl_component "${component}")
  set(_qorl_destinations "${ARGN}")
  set(_script "${CMAKE_CURRENT_BINARY_DIR}/install-scripts/begin-${component}.cmake")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/InstallBegin.cmake.in" "${_script}" @ONLY)
  set(_exclude)
  if(component STREQUAL "deb")
    set(_exclude EXCLUDE_FROM_ALL)
  endif()
  install(SCRIPT "${_script}" COMPONENT ${component} ${_exclude})
endfunction()

function(qorl_end_component component)
  set(_exclude)
  if(component STREQUAL "deb")
    set(_exclude EXCLUDE_FROM_ALL)
  endif()
  install(SCRIPT "${PROJECT_SOURCE_DIR}/cmake/InstallEnd.cmake" COMPONENT ${component} ${_exclude})
endfunction()

if(IS_ABSOLUTE "${QORL_INSTALL_PKGDIR}")
  set(_qorl_pkgdir_full "${QORL_INSTALL_PKGDIR}")
else()
  set(_qorl_pkgdir_full "${CMAKE_INSTALL_PREFIX}/${QORL_INSTALL_PKGDIR}")
endif()

# --- program: the program, stripped --------------------------------------------------------------
# Stripped on every install, as Debian strips its packages (the symbols and the compiler's
# .comment section): an installed copy is the program without its debug information, which
# stays in the build directory for a debugger.
qorl_begin_component(program "${QORL_INSTALL_PKGDIR}")
install(TARGETS qorl RUNTIME DESTINATION "${QORL_INSTALL_PKGDIR}" COMPONENT program)
if(CMAKE_STRIP)
  install(SCRIPT "${CMAKE_CURRENT_LIST_DIR}/InstallStrip.cmake" COMPONENT program)
endif()
qorl_end_component(program)

# --- local: what an install by hand has beside the program and around it ----------------------
# A relative link, so that the tree can be moved or staged (DESTDIR, a package) as a whole.
file(RELATIVE_PATH _qorl_link_target "${CMAKE_INSTALL_FULL_BINDIR}" "${_qorl_pkgdir_full}/qorl")
set(_qorl_link "${CMAKE_CURRENT_BINARY_DIR}/install-files/bin/qorl")
file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/install-files/bin")
file(CREATE_LINK "${_qorl_link_target}" "${_qorl_link}" SYMBOLIC)

qorl_begin_component(local "${QORL_INSTALL_PKGDIR}" "${CMAKE_INSTALL_BINDIR}"
                     "${CMAKE_INSTALL_MANDIR}/man6" "${CMAKE_INSTALL_DOCDIR}")
install(FILES "${QORL_COLLECTION}" "${QORL_INSTALLED_INDEX}" DESTINATION "${QORL_INSTALL_PKGDIR}"
        COMPONENT local)
# Both files take the build's one stamp, so that the index counts as current.
install(SCRIPT "${CMAKE_CURRENT_LIST_DIR}/InstallStamp.cmake" COMPONENT local)
install(FILES "${_qorl_link}" DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT local)
install(FILES man/qorl.6 DESTINATION "${CMAKE_INSTALL_MANDIR}/man6" COMPONENT local)
install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT local)
qorl_end_component(local)

# A whole install ends with its record, one for each DESTDIR and prefix, from which
# `cmake -P <build>/uninstall.cmake` removes what that install put in place, and what it alone.
install(SCRIPT "${CMAKE_CURRENT_LIST_DIR}/InstallRecord.cmake" COMPONENT local)
configure_file("${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake.in"
               "${CMAKE_CURRENT_BINARY_DIR}/uninstall.cmake" @ONLY)

if(QORL_TESTS)
  add_subdirectory(tests/install)
endif()
