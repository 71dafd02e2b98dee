# Script mode (cmake -P): runs the built program once in a directory that holds only a copy of it
# and of the collection, and keeps the index it wrote there as QORL_OUTPUT, with the SHA-256 of
# that collection in QORL_OUTPUT.sha256. The index is the program's own, byte for byte what any
# copy of it writes for that collection.
# Needs QORL_PROGRAM, QORL_DATA, QORL_STAGE and QORL_OUTPUT; QORL_EMULATOR, when set, is the
# command that runs the program (wine for a Windows build).
foreach(_name QORL_PROGRAM QORL_DATA QORL_STAGE QORL_OUTPUT)
  if(NOT DEFINED ${_name})
    message(FATAL_ERROR "BuildIndex.cmake needs -D${_name}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${QORL_STAGE}")
file(MAKE_DIRECTORY "${QORL_STAGE}")
# file(COPY) keeps the mtimes, so the copy of the collection is exactly as old as its source.
file(COPY "${QORL_PROGRAM}" "${QORL_DATA}" DESTINATION "${QORL_STAGE}")
get_filename_component(_program_name "${QORL_PROGRAM}" NAME)
get_filename_component(_data_name "${QORL_DATA}" NAME)

# The program's console is the controlling terminal when there is one; in a session of its own
# it has none, and its banner and index message go to standard error, kept here for a failure.
find_program(QORL_SETSID setsid)
set(_detach)
if(QORL_SETSID)
  set(_detach "${QORL_SETSID}" --wait)
endif()
execute_process(
  COMMAND ${_detach} ${QORL_EMULATOR} "${QORL_STAGE}/${_program_name}"
  WORKING_DIRECTORY "${QORL_STAGE}"
  INPUT_FILE /dev/null
  OUTPUT_FILE /dev/null
  ERROR_VARIABLE _console
  RESULT_VARIABLE _status)
if(NOT _status STREQUAL "0")
  message(FATAL_ERROR "The program ended with status ${_status} while building the index:\n"
                      "${_console}")
endif()

# The program names a new index qorl.idx; take whatever it wrote, in any case.
file(GLOB _written RELATIVE "${QORL_STAGE}" "${QORL_STAGE}/*")
set(_index)
foreach(_entry IN LISTS _written)
  string(TOUPPER "${_entry}" _upper)
  if(_upper STREQUAL "QORL.IDX")
    set(_index "${QORL_STAGE}/${_entry}")
  endif()
endforeach()
if(NOT _index)
  message(FATAL_ERROR "The program wrote no index in ${QORL_STAGE}:\n${_console}")
endif()

# An index older than its collection would be rebuilt on the first run; a collection stamped in
# the future is the one way to get there, and the index then takes its mtime.
file(TIMESTAMP "${QORL_STAGE}/${_data_name}" _data_mtime "%s" UTC)
file(TIMESTAMP "${_index}" _index_mtime "%s" UTC)
if(_index_mtime LESS _data_mtime)
  execute_process(COMMAND touch -c -r "${QORL_DATA}" "${_index}"
                  RESULT_VARIABLE _touched)
  if(NOT _touched EQUAL 0)
    message(FATAL_ERROR "Could not stamp ${_index}")
  endif()
endif()

get_filename_component(_output_dir "${QORL_OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${_output_dir}")
file(SHA256 "${QORL_STAGE}/${_data_name}" _data_sha256)
file(RENAME "${_index}" "${QORL_OUTPUT}")
file(WRITE "${QORL_OUTPUT}.sha256" "${_data_sha256}")
file(REMOVE_RECURSE "${QORL_STAGE}")
