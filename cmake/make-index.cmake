# Builds the current QORL.IDX for the package by running the program once beside its collection:
#   cmake -DEMULATOR=wine -DPROGRAM=qorl.exe -DDATA=QORL.DAT -DDIR=package -P make-index.cmake
# The index is the program's own, byte for byte what any build of it writes for that collection.
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
file(COPY ${PROGRAM} ${DATA} DESTINATION ${DIR})
get_filename_component(name ${PROGRAM} NAME)
execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEDEBUG=-all ${EMULATOR} ${DIR}/${name}
                WORKING_DIRECTORY ${DIR} RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${name} ended with status ${status} while building the index")
endif()
# The program names a new index as it looks for it, in lower case.
file(GLOB made ${DIR}/qorl.idx ${DIR}/QORL.IDX)
if(NOT made)
  message(FATAL_ERROR "${name} wrote no index in ${DIR}")
endif()
file(RENAME ${made} ${DIR}/QORL.IDX.new)
file(RENAME ${DIR}/QORL.IDX.new ${DIR}/QORL.IDX)
file(REMOVE ${DIR}/${name})
