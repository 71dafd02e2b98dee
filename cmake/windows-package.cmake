# The Windows package: a zip of qorl.exe (stripped), the sample collection, its current index, a
# short README.txt for the people who run it and the licence, both with the CR LF line ends of
# Windows. The index is made by running qorl.exe under the emulator (wine) at build time. Every
# member carries the build's one stamp and a mode of its own, so that two builds of the same
# sources give the same zip, and the index, stamped as its collection, is current once unpacked.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR AND CMAKE_CROSSCOMPILING)
  message(STATUS "No wine: the package target (QORL.IDX) is not available")
  return()
endif()

set(QORL_PACKAGE_STAGE ${CMAKE_BINARY_DIR}/package-stage)
add_custom_command(
  OUTPUT ${QORL_PACKAGE_STAGE}/QORL.IDX
  COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
          -DPROGRAM=$<TARGET_FILE:qorl> -DDATA=${CMAKE_SOURCE_DIR}/data/QORL.DAT
          -DDIR=${QORL_PACKAGE_STAGE} -P ${CMAKE_SOURCE_DIR}/cmake/make-index.cmake
  DEPENDS qorl ${CMAKE_SOURCE_DIR}/data/QORL.DAT ${CMAKE_SOURCE_DIR}/cmake/make-index.cmake
  COMMENT "Building QORL.IDX for the package with qorl.exe"
  VERBATIM)
add_custom_target(qorl_package_index ALL DEPENDS ${QORL_PACKAGE_STAGE}/QORL.IDX)

set(QORL_WINDOWS_TEXTS ${CMAKE_BINARY_DIR}/package-texts)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/README.txt ${QORL_WINDOWS_TEXTS}/README.txt @ONLY
               NEWLINE_STYLE CRLF)
configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${QORL_WINDOWS_TEXTS}/LICENSE.txt @ONLY
               NEWLINE_STYLE CRLF)

install(TARGETS qorl RUNTIME DESTINATION .)
install(FILES ${QORL_PACKAGE_STAGE}/QORL.DAT ${QORL_PACKAGE_STAGE}/QORL.IDX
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
