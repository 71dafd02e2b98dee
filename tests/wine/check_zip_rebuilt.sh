#!/usr/bin/env bash
# Checks that a second build of the Windows zip gives the same bytes:
#
#   check_zip_rebuilt.sh BUILD_DIR DIR
#
# DIR holds a fresh copy of the sources in DIR/qorl (new mtimes), made later than the build in
# BUILD_DIR (the windows preset's, its zip packed). DIR is handed to user 65534, who builds the
# copy in DIR/build (not root: the zip must not carry its builder's uid and gid) under another
# umask and time zone, with the first build's stamp: the zip must be the same bytes. Needs root.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
second=$(cd "$2" && pwd)
zip="${build}/qorl-1.0.0-windows-x86_64.zip"
stamp=$(sed -n 's/^set(CPACK_QORL_SOURCE_DATE_EPOCH "\([0-9]*\)")$/\1/p' "${build}/CPackConfig.cmake")
[ -n "${stamp}" ] || fail "no stamp in ${build}/CPackConfig.cmake"

chown -R 65534:65534 "${second}"
sleep 2
# shellcheck disable=SC2016 # the inner shell expands its own variables
(umask 077 && cd "${second}" &&
  "${UNPRIVILEGED[@]}" env HOME="${second}" SOURCE_DATE_EPOCH="${stamp}" TZ=Pacific/Kiritimati \
    WINEPREFIX="${QORL_WINE_PREFIXES}/user-65534/prefix" sh -c '
    mkdir -p "${WINEPREFIX%/prefix}" &&
    cmake -S qorl -B build --toolchain "${PWD}/qorl/cmake/mingw-w64.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQORL_TESTS=OFF -DQORL_WERROR=ON &&
    cmake --build build -j 4 &&
    cd build && cpack -G ZIP') >"${second}/second.log" 2>&1 ||
  { cat "${second}/second.log" >&2; fail "the second build of the zip failed"; }
if ! cmp "${zip}" "${second}/build/qorl-1.0.0-windows-x86_64.zip" >&2; then
  echo "the two builds' zips differ:" >&2
  diff <(unzip -Z -v "${zip}") <(unzip -Z -v "${second}/build/qorl-1.0.0-windows-x86_64.zip") \
    | head -40 >&2 || true
  exit 1
fi
echo "${zip}: the same bytes from both builds ($(sha256sum <"${zip}" | cut -c1-16)...)"
