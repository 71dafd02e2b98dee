# Run by install(SCRIPT) after the program is copied: strips the installed program of its symbols
# and the compiler's .comment and .note sections, as Debian strips its packages. The values come
# from the component's opening (InstallBegin.cmake.in).
qorl_installed_path(_qorl_dir "${QORL_PKGDIR}")
set(_qorl_program "${_qorl_dir}/${QORL_PROGRAM_NAME}")
execute_process(COMMAND "${QORL_STRIP}" --remove-section=.comment --remove-section=.note
                        "${_qorl_program}" RESULT_VARIABLE _qorl_stripped)
if(NOT _qorl_stripped EQUAL 0)
  message(FATAL_ERROR "Could not strip ${_qorl_program}")
endif()
