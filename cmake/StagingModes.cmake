# Run by cpack after it has installed the files into its staging directory and before it packs
# them (CPACK_PRE_BUILD_SCRIPTS). cpack makes the staging directories with mkdir, through the
# umask of the build, and packs them with the modes they got: built under umask 077, every
# directory of the package would be drwx------. Every directory becomes 0755; the files already
# have the modes of their install rules (0644, the program 0755).
file(GLOB_RECURSE _entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(_entry IN ITEMS "${CPACK_TEMPORARY_DIRECTORY}" LISTS _entries)
  if(IS_DIRECTORY "${_entry}" AND NOT IS_SYMLINK "${_entry}")
    file(CHMOD "${_entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
