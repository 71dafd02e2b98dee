# The hardening flags Debian builds its packages with (dpkg-buildflags, hardening=+all): a
# position-independent program, fortified C library calls, stack protection and a read-only
# relocation table bound at start. Every optimised Linux build gets them, the package's included.
#
# Not in a Debug build, where _FORTIFY_SOURCE has no effect without optimisation (and the C library
# warns), nor under the sanitizers (QORL_HARDENING=OFF in their presets): the fortified calls
# would bypass the address sanitizer's own checks of the same calls. Not on Windows, whose static
# mingw-w64 program imports nothing beyond the system's DLLs.
option(QORL_HARDENING "Build with the Debian hardening flags (optimised Linux builds)" ON)

set(QORL_HARDENED_BUILD_TYPES Release RelWithDebInfo MinSizeRel)
if(QORL_HARDENING AND CMAKE_SYSTEM_NAME STREQUAL "Linux"
   AND CMAKE_BUILD_TYPE IN_LIST QORL_HARDENED_BUILD_TYPES)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)

  # -U first: some compilers define _FORTIFY_SOURCE themselves, and a second definition warns.
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
  # Debian adds these two on amd64 where the compiler has them.
  include(CheckCXXCompilerFlag)
  foreach(_flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "QORL_HAS${_flag}" _known)
    check_cxx_compiler_flag("${_flag}" ${_known})
    if(${_known})
      add_compile_options("${_flag}")
    endif()
  endforeach()
  add_link_options(-Wl,-z,relro,-z,now)
  message(STATUS "Hardening: PIE, _FORTIFY_SOURCE=2, stack protector, relro and now")
endif()
