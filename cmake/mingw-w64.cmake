# Cross-builds a static Windows program (x86-64) with Debian's mingw-w64, the POSIX-threads
# variant (g++-mingw-w64-x86-64-posix). Test programs run under wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QORL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QORL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QORL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QORL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QORL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One file to copy: the C++ runtime, libgcc and winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(QORL_WINE NAMES wine wine64)
if(QORL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QORL_WINE})
endif()
