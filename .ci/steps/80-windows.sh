#!/usr/bin/env bash
# Windows: cross-builds a static qorl.exe with mingw-w64, runs the unit tests and the end-to-end
# suites on it under wine (fresh prefixes for this run, one per user), checks that it needs no
# DLL of the toolchain and that its package index matches the native build's, and builds the zip
# (the program stripped, its two files, and a README.txt and LICENSE.txt with CR LF line ends),
# every member stamped with the last commit's time, its index current once unpacked, and the
# same bytes from a second build of a copy of the sources. The checks are tests/wine/check_*.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh

need_packages cmake g++ make libgtest-dev g++-mingw-w64-x86-64-posix wine wine64 unzip git tmux

work=$(mktemp -d /tmp/qorl-ci-wine.XXXXXX)
chmod 1777 "${work}"
export QORL_WINE_PREFIXES="${work}/prefixes"
source tests/wine/lib.sh
chmod 1777 "${QORL_WINE_PREFIXES}"
finish() {
  wineserver -k 2>/dev/null || true
  if [ -d "${QORL_WINE_PREFIXES}/user-65534/prefix" ]; then
    "${UNPRIVILEGED[@]}" env WINEPREFIX="${QORL_WINE_PREFIXES}/user-65534/prefix" \
      wineserver -k 2>/dev/null || true
  fi
  rm -rf "${work}"
}
trap finish EXIT
echo "--- wine prefix"
# One server for the whole run, so that each program under test starts quickly.
wineserver -p 120 || true
wineboot -i >/dev/null 2>&1

echo "--- cross-build"
rm -rf build-windows
cmake --preset windows
cmake --build --preset windows

echo "--- static: only system DLLs"
tests/wine/check_imports.sh build-windows/qorl.exe

echo "--- unit tests under wine"
# A case is run a second time only when it failed: a wine client can lose its server connection
# ("recvmsg: Connection reset by peer") under load, which says nothing about the program.
run_ctest --preset windows --repeat until-pass:2

echo "--- the console screen under wine, in a terminal"
tests/wine/check_console.sh build-windows

echo "--- file permissions under wine, as an unprivileged user"
tests/wine/check_permissions.sh build-windows

echo "--- end-to-end suites on qorl.exe under wine"
cmake --preset ci >/dev/null
cmake --build --preset ci --target qorl qorl_e2e_tests
QORL_E2E_BINARY="${PWD}/build-windows/qorl.exe" \
  QORL_E2E_LAUNCHER="${PWD}/build-windows/tests/wine/qorl-wine.sh" QORL_E2E_TIMEOUT=30 \
  run_ctest --test-dir build-ci/tests/e2e -j 4 --repeat until-pass:2

echo "--- Ctrl-C under wine: status 255, the echo on the Console, nothing more"
tests/wine/check_break.sh build-windows/qorl.exe

echo "--- zip"
(cd build-windows && cpack -G ZIP)
tests/wine/check_zip.sh build-windows build-ci/qorl .

echo "--- the zip of a second build, from a copy of the sources, by an ordinary user"
copy_sources "${work}/second/qorl"
tests/wine/check_zip_rebuilt.sh build-windows "${work}/second"
