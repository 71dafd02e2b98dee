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

# The program rebuilds an index older than its collection, which an ordinary user cannot do in
# an installed tree; an index that does not belong to the collection would offer wrong entries.
# So before anything is copied, the collection about to be installed must be the one the index
# was built from (the source changed after the build, and nothing built again, is the way to
# miss it). Every component runs this first.
set(QORL_INSTALL_CHECK_CODE "
  set(_collection \"${QORL_COLLECTION}\")
  set(_record \"${QORL_INSTALLED_INDEX}.sha256\")
  if(NOT EXISTS \"\${_record}\")
    message(FATAL_ERROR \"QORL.IDX has not been built: build before installing.\")
  endif()
  file(READ \"\${_record}\" _indexed_sha256)
  file(SHA256 \"\${_collection}\" _collection_sha256)
  if(NOT _collection_sha256 STREQUAL _indexed_sha256)
    message(FATAL_ERROR \"\${_collection} is not the collection that QORL.IDX was built from: \"
                        \"build again before installing.\")
  endif()
")

# Every user runs the installed program, so every directory an install makes must be traversable
# whatever the umask of the one who installs: a component notes the directories it is about to
# make before it copies, and opens them after (InstallDirectories.cmake). The uninstall removes
# them again when they are empty, from the record a whole install keeps here.
set(QORL_INSTALL_DIRECTORIES_RECORD "${CMAKE_CURRENT_BINARY_DIR}/install_directories.txt")

# Where a destination lands at install time, with DESTDIR and the prefix of that moment (cpack
# installs under a prefix of its own), as a string for install(CODE).
function(qorl_destination_at_install out destination)
  if(IS_ABSOLUTE "${destination}")
    set(${out} "\$ENV{DESTDIR}${destination}" PARENT_SCOPE)
  else()
    set(${out} "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}" PARENT_SCOPE)
  endif()
endfunction()

# The code that opens a component: the collection check, then the directories its destinations
# (the arguments after the component) would make noted.
function(qorl_begin_component component)
  set(_dirs)
  foreach(_destination IN LISTS ARGN)
    qorl_destination_at_install(_dir "${_destination}")
    string(APPEND _dirs " \"${_dir}\"")
  endforeach()
  set(_exclude)
  if(component STREQUAL "deb")
    set(_exclude EXCLUDE_FROM_ALL)
  endif()
  install(CODE "${QORL_INSTALL_CHECK_CODE}
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallDirectories.cmake\")
  qorl_note_new_directories(${_dirs})" COMPONENT ${component} ${_exclude})
endfunction()

# The code that closes a component: the directories it made get mode 0755.
function(qorl_end_component component)
  set(_exclude)
  if(component STREQUAL "deb")
    set(_exclude EXCLUDE_FROM_ALL)
  endif()
  install(CODE "qorl_open_new_directories(\"${QORL_INSTALL_DIRECTORIES_RECORD}\")"
          COMPONENT ${component} ${_exclude})
endfunction()

qorl_destination_at_install(_qorl_pkgdir_at_install "${QORL_INSTALL_PKGDIR}")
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
  install(CODE "
    set(_program \"${_qorl_pkgdir_at_install}/$<TARGET_FILE_NAME:qorl>\")
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                            \"\${_program}\" RESULT_VARIABLE _stripped)
    if(NOT _stripped EQUAL 0)
      message(FATAL_ERROR \"Could not strip \${_program}\")
    endif()
  " COMPONENT program)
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
# Both files take the build's one stamp (SOURCE_DATE_EPOCH at install time, else the one found
# at configure time): the same on every install of the same sources, and equal stamps count as a
# current index, so no install needs a first rebuild.
install(CODE "
  set(_stamp \"\$ENV{SOURCE_DATE_EPOCH}\")
  if(_stamp STREQUAL \"\")
    set(_stamp \"${QORL_SOURCE_DATE_EPOCH}\")
  endif()
  set(_dir \"${_qorl_pkgdir_at_install}\")
  execute_process(COMMAND touch -d \"@\${_stamp}\" \"\${_dir}/QORL.DAT\" \"\${_dir}/QORL.IDX\"
                  RESULT_VARIABLE _touched)
  if(NOT _touched EQUAL 0)
    message(FATAL_ERROR \"Could not stamp \${_dir}/QORL.DAT and QORL.IDX\")
  endif()
" COMPONENT local)
install(FILES "${_qorl_link}" DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT local)
install(FILES man/qorl.6 DESTINATION "${CMAKE_INSTALL_MANDIR}/man6" COMPONENT local)
install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT local)
qorl_end_component(local)

# A whole install ends with its record, one for each DESTDIR and prefix, from which
# `cmake -P <build>/uninstall.cmake` removes what that install put in place, and what it alone.
set(QORL_INSTALL_RECORDS "${CMAKE_CURRENT_BINARY_DIR}/installs")
install(CODE "
  if(NOT CMAKE_INSTALL_COMPONENT)
    set(QORL_INSTALL_RECORDS \"${QORL_INSTALL_RECORDS}\")
    set(QORL_DIRECTORIES_MADE \"${QORL_INSTALL_DIRECTORIES_RECORD}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/InstallRecord.cmake\")
  endif()
" COMPONENT local)
configure_file("${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake.in"
               "${CMAKE_CURRENT_BINARY_DIR}/uninstall.cmake" @ONLY)

if(QORL_TESTS)
  add_subdirectory(tests/install)
endif()
