# Included at install time by each component's opening (InstallBegin.cmake.in): the modes of the
# directories an install makes, and where a destination lands.
#
# cmake makes a missing directory with mkdir, whose mode goes through the umask of whoever
# installs: under umask 077 every new directory would be drwx------, and no one but its owner
# could reach the program. So a component notes, before it copies, the directories it is about to
# make (a destination and each missing parent), and gives them mode 0755 once it has copied.
# Directories that were there before keep their mode and owner. A whole install (no component
# named, as `cmake --install` does it) also adds them to a record beside install_manifest.txt,
# from which the uninstall removes them again when they are empty.

# Where DESTINATION, as install() takes it, lands at this install: with DESTDIR and the prefix of
# this moment (cpack installs under a prefix of its own).
function(qorl_installed_path out destination)
  if(IS_ABSOLUTE "${destination}")
    set(${out} "$ENV{DESTDIR}${destination}" PARENT_SCOPE)
  else()
    set(${out} "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${destination}" PARENT_SCOPE)
  endif()
endfunction()

# Notes every directory that the destinations among the arguments would make (each destination
# and its missing parents) in _qorl_new_directories. A macro, so that the list stays in the
# install script's own scope for qorl_open_new_directories.
macro(qorl_note_new_directories)
  foreach(_qorl_destination IN ITEMS ${ARGN})
    qorl_installed_path(_qorl_dir "${_qorl_destination}")
    while(NOT EXISTS "${_qorl_dir}" AND NOT IS_SYMLINK "${_qorl_dir}")
      list(APPEND _qorl_new_directories "${_qorl_dir}")
      get_filename_component(_qorl_parent "${_qorl_dir}" DIRECTORY)
      # A relative DESTDIR ends the walk at its first component rather than at the root.
      if(_qorl_parent STREQUAL "" OR _qorl_parent STREQUAL _qorl_dir)
        break()
      endif()
      set(_qorl_dir "${_qorl_parent}")
    endwhile()
  endforeach()
endmacro()

# Gives every directory noted since the last call mode 0755, whatever the umask was, and for a
# whole install adds them to the record RECORD (one path a line).
macro(qorl_open_new_directories record)
  if(_qorl_new_directories)
    list(REMOVE_DUPLICATES _qorl_new_directories)
    foreach(_qorl_dir IN LISTS _qorl_new_directories)
      if(IS_DIRECTORY "${_qorl_dir}" AND NOT IS_SYMLINK "${_qorl_dir}")
        file(CHMOD "${_qorl_dir}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
             GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      endif()
    endforeach()
    if(NOT CMAKE_INSTALL_COMPONENT)
      set(_qorl_recorded)
      if(EXISTS "${record}")
        file(STRINGS "${record}" _qorl_recorded)
      endif()
      list(APPEND _qorl_recorded ${_qorl_new_directories})
      list(REMOVE_DUPLICATES _qorl_recorded)
      list(JOIN _qorl_recorded "\n" _qorl_recorded)
      file(WRITE "${record}" "${_qorl_recorded}\n")
    endif()
  endif()
  set(_qorl_new_directories)
endmacro()
