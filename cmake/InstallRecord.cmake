# Run at the end of the local component's install (install(SCRIPT)), and at work only in a whole
# install (`cmake --install` with no component): keeps what this install put in place, for the
# uninstall. Each destination (DESTDIR and prefix)
# has a record of its own in QORL_INSTALL_RECORDS, so installs to several prefixes, or a staged
# one beside the real one, are each undone alone:
#   the DESTDIR and prefix of the install;
#   every file installed, DESTDIR included (cmake's own manifest leaves DESTDIR out), with its
#   SHA-256 or, for a symbolic link, its target, so that a file changed since is kept;
#   the directories this install and earlier ones to the same place made (QORL_DIRECTORIES_MADE,
#   from InstallDirectories.cmake), which the uninstall removes when they are empty.
# QORL_INSTALL_RECORDS and QORL_DIRECTORIES_MADE come from the component's opening
# (InstallBegin.cmake.in); CMAKE_INSTALL_MANIFEST_FILES and CMAKE_INSTALL_PREFIX are the install
# script's own.
if(CMAKE_INSTALL_COMPONENT)
  return()
endif()

set(_qorl_destdir "$ENV{DESTDIR}")
string(SHA1 _qorl_key "${_qorl_destdir}\n${CMAKE_INSTALL_PREFIX}")
set(_qorl_record "${QORL_INSTALL_RECORDS}/${_qorl_key}.cmake")

set(_record_dirs)
if(EXISTS "${_qorl_record}")
  include("${_qorl_record}")
endif()
if(EXISTS "${QORL_DIRECTORIES_MADE}")
  file(STRINGS "${QORL_DIRECTORIES_MADE}" _qorl_made)
  list(APPEND _record_dirs ${_qorl_made})
  file(REMOVE "${QORL_DIRECTORIES_MADE}")
endif()
list(REMOVE_DUPLICATES _record_dirs)

set(_qorl_text "# What an install from this build put in place (cmake/InstallRecord.cmake).\n")
string(APPEND _qorl_text "set(_record_destdir [==[${_qorl_destdir}]==])\n"
                         "set(_record_prefix [==[${CMAKE_INSTALL_PREFIX}]==])\n"
                         "set(_record_files)\nset(_record_sums)\nset(_record_dirs)\n")
foreach(_qorl_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  set(_qorl_installed "${_qorl_destdir}${_qorl_file}")
  if(IS_SYMLINK "${_qorl_installed}")
    file(READ_SYMLINK "${_qorl_installed}" _qorl_target)
    set(_qorl_sum "link:${_qorl_target}")
  elseif(EXISTS "${_qorl_installed}")
    file(SHA256 "${_qorl_installed}" _qorl_sum)
  else()
    continue()
  endif()
  string(APPEND _qorl_text "list(APPEND _record_files [==[${_qorl_installed}]==])\n"
                           "list(APPEND _record_sums [==[${_qorl_sum}]==])\n")
endforeach()
foreach(_qorl_dir IN LISTS _record_dirs)
  string(APPEND _qorl_text "list(APPEND _record_dirs [==[${_qorl_dir}]==])\n")
endforeach()
file(WRITE "${_qorl_record}" "${_qorl_text}")
