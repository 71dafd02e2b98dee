# The Windows package: a zip of qorl.exe (stripped), the sample collection, its current index, a
# short README.txt for the people who run it and the licence, both with the CR LF line ends of
# Windows. The index is made by running qorl.exe under the emulator (wine) at build time. Every
# member carries the build's one stamp and a mode of its own, so that two builds of the same
# sources give the same zip, and the index, stamped as its collection, is current once unpacked.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR AND CMAKE_CROSSCOMPILING)
  message(STATUS "No wine: the package target (QORL.IDX) is not available")
  return()
endif()

# The index as Install.cmake makes it on Linux, by the program itself, here under the emulator;
# wine's own messages would fill the console that a failure shows.
set(QORL_PACKAGE_INDEX ${CMAKE_BINARY_DIR}/install-files/QORL.IDX)
add_custom_command(
  OUTPUT ${QORL_PACKAGE_INDEX} ${QORL_PACKAGE_INDEX}.sha256
  COMMAND ${CMAKE_COMMAND} -E env WINEDEBUG=-all
          ${CMAKE_COMMAND} "-DQORL_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
          -DQORL_PROGRAM=$<TARGET_FILE:qorl> -DQORL_DATA=${CMAKE_SOURCE_DIR}/data/QORL.DAT
          -DQORL_STAGE=${CMAKE_BINARY_DIR}/index-stage -DQORL_OUTPUT=${QORL_PACKAGE_INDEX}
          -P ${CMAKE_SOURCE_DIR}/cmake/BuildIndex.cmake
  DEPENDS qorl ${CMAKE_SOURCE_DIR}/data/QORL.DAT ${CMAKE_SOURCE_DIR}/cmake/BuildIndex.cmake
  COMMENT "Building QORL.IDX for the package with qorl.exe"
  VERBATIM)
add_custom_target(qorl_package_index ALL DEPENDS ${QORL_PACKAGE_INDEX})

set(QORL_WINDOWS_TEXTS ${CMAKE_BINARY_DIR}/package-texts)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/README.txt ${QORL_WINDOWS_TEXTS}/README.txt @ONLY
               NEWLINE_STYLE CRLF)
configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${QORL_WINDOWS_TEXTS}/LICENSE.txt @ONLY
               NEWLINE_STYLE CRLF)

install(TARGETS qorl RUNTIME DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/data/QORL.DAT ${QORL_PACKAGE_INDEX}
              ${QORL_WINDOWS_TEXTS}/README.txt ${QORL_WINDOWS_TEXTS}/LICENSE.txt
        DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
set(CPACK_QORL_SOURCE_DATE_EPOCH "${QORL_SOURCE_DATE_EPOCH}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/CPackStamp.cmake")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/StagingModes.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/ZipMemberOrder.cmake")
set(CPACK_PACKAGE_NAME qorl)
set(CPACK_PACKAGE_FILE_NAME qorl-${PROJECT_VERSION}-windows-x86_64)
include(CPack)
