# The install layout: the program, QORL.DAT and a current QORL.IDX together in a directory of
# their own, a relative link to the program in the bin directory, and the manual in section 6.
# The program looks for its files beside its own resolved path, so the link finds them.
include(GNUInstallDirs)

# lib/qorl, not the multiarch libdir: the directory holds a program and its data rather than a
# library, and the manual names it.
set(QORL_INSTALL_PKGDIR "lib/qorl" CACHE STRING
    "Directory, relative to the prefix, that holds the program, QORL.DAT and QORL.IDX")
# Every user runs the installed program, so every directory on the way must be traversable
# whatever the umask of the one who installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Where a file of the package directory lands at install time, with DESTDIR and the prefix of
# that moment (cpack installs under a prefix of its own).
if(IS_ABSOLUTE "${QORL_INSTALL_PKGDIR}")
  set(_qorl_pkgdir_at_install "\$ENV{DESTDIR}${QORL_INSTALL_PKGDIR}")
  set(_qorl_pkgdir_full "${QORL_INSTALL_PKGDIR}")
else()
  set(_qorl_pkgdir_at_install "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QORL_INSTALL_PKGDIR}")
  set(_qorl_pkgdir_full "${CMAKE_INSTALL_PREFIX}/${QORL_INSTALL_PKGDIR}")
endif()

# The index is made by the program itself, in a directory that holds only a copy of the program
# and of the collection, so that it is exactly what an installed copy would write.
# Beside it, the SHA-256 of the collection it was built from, for the check at install time.
set(QORL_INSTALLED_INDEX "${CMAKE_CURRENT_BINARY_DIR}/install-files/QORL.IDX")
add_custom_command(
  OUTPUT "${QORL_INSTALLED_INDEX}" "${QORL_INSTALLED_INDEX}.sha256"
  COMMAND "${CMAKE_COMMAND}"
          "-DQORL_PROGRAM=$<TARGET_FILE:qorl>"
          "-DQORL_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data/QORL.DAT"
          "-DQORL_STAGE=${CMAKE_CURRENT_BINARY_DIR}/index-stage"
          "-DQORL_OUTPUT=${QORL_INSTALLED_INDEX}"
          -P "${CMAKE_CURRENT_LIST_DIR}/BuildIndex.cmake"
  DEPENDS qorl "${CMAKE_CURRENT_SOURCE_DIR}/data/QORL.DAT"
          "${CMAKE_CURRENT_LIST_DIR}/BuildIndex.cmake"
  COMMENT "Building the index of the sample collection with the program"
  VERBATIM)
add_custom_target(qorl_installed_index ALL DEPENDS "${QORL_INSTALLED_INDEX}")

# A relative link, so that the tree can be moved or staged (DESTDIR, a package) as a whole.
file(RELATIVE_PATH _qorl_link_target "${CMAKE_INSTALL_FULL_BINDIR}" "${_qorl_pkgdir_full}/qorl")
set(_qorl_link "${CMAKE_CURRENT_BINARY_DIR}/install-files/bin/qorl")
file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/install-files/bin")
file(CREATE_LINK "${_qorl_link_target}" "${_qorl_link}" SYMBOLIC)

install(TARGETS qorl RUNTIME DESTINATION "${QORL_INSTALL_PKGDIR}")
# Installed files keep the mtime of their source: the collection that of the source tree, the
# index the time it was built, which is later.
# The collection goes first and the index after it, so that the fix-up below sees both.
install(FILES data/QORL.DAT DESTINATION "${QORL_INSTALL_PKGDIR}")
install(FILES "${QORL_INSTALLED_INDEX}" DESTINATION "${QORL_INSTALL_PKGDIR}")
install(FILES "${_qorl_link}" DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES man/qorl.6 DESTINATION "${CMAKE_INSTALL_MANDIR}/man6")

# The program rebuilds an index older than its collection, which an ordinary user cannot do in
# an installed tree. An installed collection that is not the one the index was built from (the
# source changed after the build, and nothing built again) ends the install. Should the right
# collection carry the later mtime all the same, the index takes the collection's mtime: equal
# stamps count as current.
install(CODE "
  set(_data \"${_qorl_pkgdir_at_install}/QORL.DAT\")
  set(_index \"${_qorl_pkgdir_at_install}/QORL.IDX\")
  file(READ \"${QORL_INSTALLED_INDEX}.sha256\" _indexed_sha256)
  file(SHA256 \"\${_data}\" _data_sha256)
  if(NOT _data_sha256 STREQUAL _indexed_sha256)
    message(FATAL_ERROR \"\${_data} is not the collection that QORL.IDX was built from: \"
                        \"build again before installing.\")
  endif()
  file(TIMESTAMP \"\${_data}\" _data_mtime \"%s\" UTC)
  file(TIMESTAMP \"\${_index}\" _index_mtime \"%s\" UTC)
  if(_index_mtime LESS _data_mtime)
    message(STATUS \"Stamping: \${_index} with the mtime of \${_data}\")
    execute_process(COMMAND touch -c -r \"\${_data}\" \"\${_index}\" RESULT_VARIABLE _touched)
    if(NOT _touched EQUAL 0)
      message(FATAL_ERROR \"Could not stamp \${_index}\")
    endif()
  endif()
")

if(QORL_TESTS)
  add_subdirectory(tests/install)
endif()
