# Closes every install of a component (install(SCRIPT), after the component's files): the
# directories it made, noted by its opening (InstallBegin.cmake.in), get mode 0755.
qorl_open_new_directories("${QORL_DIRECTORIES_MADE}")
