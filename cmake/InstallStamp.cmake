# Run by install(SCRIPT) after QORL.DAT and QORL.IDX are copied: both take the build's one stamp
# (SOURCE_DATE_EPOCH at install time, else the one found at configure time), the same on every
# install of the same sources; equal stamps count as a current index, so no install needs a
# first rebuild. The values come from the component's opening (InstallBegin.cmake.in).
set(_qorl_stamp "$ENV{SOURCE_DATE_EPOCH}")
if(_qorl_stamp STREQUAL "")
  set(_qorl_stamp "${QORL_BUILD_STAMP}")
endif()
qorl_installed_path(_qorl_dir "${QORL_PKGDIR}")
execute_process(COMMAND touch -d "@${_qorl_stamp}" "${_qorl_dir}/QORL.DAT" "${_qorl_dir}/QORL.IDX"
                RESULT_VARIABLE _qorl_touched)
if(NOT _qorl_touched EQUAL 0)
  message(FATAL_ERROR "Could not stamp ${_qorl_dir}/QORL.DAT and QORL.IDX")
endif()
