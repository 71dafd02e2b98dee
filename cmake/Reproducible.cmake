# Reproducible builds: the same sources give the same program and package bytes wherever and
# whenever they are built. Two things would otherwise differ between builds: the absolute paths
# of the source and build trees (in debug information and in the file names that checks record),
# and the time stamps of installed and packaged files.
#
# QORL_SOURCE_DATE_EPOCH is the one time stamp of a build, in seconds since 1970: the
# SOURCE_DATE_EPOCH of the environment when set, else the time of the last commit when the source
# tree is a git checkout, else the date of the newest entry of the Debian changelog (as dpkg
# takes it).

set(QORL_DEBIAN_CHANGELOG "${CMAKE_CURRENT_LIST_DIR}/debian/changelog")

function(qorl_source_date_epoch out)
  if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(${out} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    return()
  endif()

  find_package(Git QUIET)
  if(GIT_FOUND)
    # Only a checkout of this tree counts, not one that merely encloses it.
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --show-toplevel
                    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                    OUTPUT_VARIABLE _top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                    RESULT_VARIABLE _status)
    if(_status EQUAL 0)
      file(REAL_PATH "${_top}" _top)
      file(REAL_PATH "${PROJECT_SOURCE_DIR}" _source)
    endif()
    if(_status EQUAL 0 AND _top STREQUAL _source)
      execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
                      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                      OUTPUT_VARIABLE _time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                      RESULT_VARIABLE _status)
      if(_status EQUAL 0 AND _time MATCHES "^[0-9]+$")
        # A new commit or checkout configures again, so that the stamp follows it.
        execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --absolute-git-dir
                        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                        OUTPUT_VARIABLE _git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        foreach(_moved "${_git_dir}/HEAD" "${_git_dir}/logs/HEAD")
          if(EXISTS "${_moved}")
            set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY
                         CMAKE_CONFIGURE_DEPENDS "${_moved}")
          endif()
        endforeach()
        set(${out} "${_time}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endif()

  # The trailer line of the newest entry: " -- Name <address>  Wed, 23 Dec 2026 12:00:00 +0000".
  file(STRINGS "${QORL_DEBIAN_CHANGELOG}" _trailer REGEX "^ -- .*>  " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- .*>  " "" _date "${_trailer}")
  execute_process(COMMAND date -d "${_date}" +%s
                  OUTPUT_VARIABLE _time OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0 OR NOT _time MATCHES "^[0-9]+$")
    message(FATAL_ERROR "No build time stamp: set SOURCE_DATE_EPOCH (cannot read the date of "
                        "${QORL_DEBIAN_CHANGELOG})")
  endif()
  set(${out} "${_time}" PARENT_SCOPE)
endfunction()

qorl_source_date_epoch(QORL_SOURCE_DATE_EPOCH)
message(STATUS "Time stamp of installed and packaged files: ${QORL_SOURCE_DATE_EPOCH}")

# The source and build trees' paths are replaced by "." in everything the compiler writes:
# debug information and the file names taken by __builtin_FILE (the failure report's location
# hashes only the base name, which stays). Where one tree lies inside the other, the inner one
# must come last: gcc applies the last matching map.
option(QORL_MAP_PATHS "Keep the source and build paths out of the compiled files" ON)
if(QORL_MAP_PATHS AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  string(FIND "${PROJECT_SOURCE_DIR}/" "${PROJECT_BINARY_DIR}/" _source_in_build)
  if(_source_in_build EQUAL 0)
    add_compile_options("-ffile-prefix-map=${PROJECT_BINARY_DIR}=."
                        "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
  else()
    add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
                        "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
  endif()
endif()
