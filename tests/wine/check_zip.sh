#!/usr/bin/env bash
# Checks the Windows zip that cpack made in the windows preset's build directory:
#
#   check_zip.sh BUILD_DIR NATIVE_QORL SOURCE_DIR
#
# The package's index is the one the native program (NATIVE_QORL) writes for the collection of
# SOURCE_DIR. The zip holds, in byte order of their names, LICENSE.txt, QORL.DAT, QORL.IDX,
# README.txt and qorl.exe, the two texts with CR LF line ends; unpacked, qorl.exe has no symbols
# and no debug sections, every member carries the build's stamp, which in a git checkout is the
# last commit's time, and a first run under wine builds no index and writes nothing there.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

[ $# -eq 3 ] || { echo "usage: $0 BUILD_DIR NATIVE_QORL SOURCE_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
native=$2
source_dir=$(cd "$3" && pwd)
zip="${build}/qorl-1.0.0-windows-x86_64.zip"

make_work zip

echo "--- the package index is the native build's"
mkdir -p "${work}/native"
cp "${native}" "${source_dir}/data/QORL.DAT" "${work}/native/"
"${work}/native/$(basename "${native}")" >/dev/null 2>&1
cmp "${work}/native/"[Qq][Oo][Rr][Ll].[Ii][Dd][Xx] "${build}/install-files/QORL.IDX" >&2

echo "--- the zip's members"
# The members in byte order of their names, whatever order the file system listed them in.
listing=$(unzip -Z1 "${zip}")
echo "${listing}"
if [ "${listing}" != "$(echo "${listing}" | LC_ALL=C sort)" ]; then
  fail "the zip's members are not in byte order of their names"
fi
expected=$(printf '%s\n' qorl-1.0.0-windows-x86_64/{LICENSE.txt,QORL.DAT,QORL.IDX,README.txt,qorl.exe})
if [ "${listing}" != "${expected}" ]; then
  echo "The zip holds:" >&2
  echo "${listing}" >&2
  echo "and not:" >&2
  echo "${expected}" >&2
  exit 1
fi
# The texts for Windows users: every line ends in CR LF, and there is text.
for text in README.txt LICENSE.txt; do
  unzip -p "${zip}" "qorl-1.0.0-windows-x86_64/${text}" >"${work}/${text}"
  lines=$(wc -l <"${work}/${text}")
  crlf=$(grep -c $'\r$' "${work}/${text}" || true)
  if [ "${lines}" -lt 10 ] || [ "${crlf}" -ne "${lines}" ] || [ -n "$(tail -c 1 "${work}/${text}" | tr -d '\n')" ]; then
    fail "${text} in the zip: ${lines} lines, ${crlf} of them ending in CR LF"
  fi
done
echo "${zip}: README.txt and LICENSE.txt with CR LF line ends"

echo "--- the zip unpacked: stripped, stamped, its index current"
mkdir -m 755 "${work}/unpacked"
unzip -q "${zip}" -d "${work}/unpacked"
unpacked="${work}/unpacked/qorl-1.0.0-windows-x86_64"
sections=$(x86_64-w64-mingw32-objdump -h "${unpacked}/qorl.exe" | awk '$2 ~ /^\./ { print $2 }')
if echo "${sections}" | grep '^\.debug' >&2 ||
  [ -n "$(x86_64-w64-mingw32-nm "${unpacked}/qorl.exe" 2>/dev/null)" ]; then
  fail "qorl.exe in the zip is not stripped: it has the debug sections above, or symbols"
fi
echo "qorl.exe: $(stat -c %s "${unpacked}/qorl.exe") bytes, no symbols, no debug sections"
# Every member carries the build's stamp, which in a git checkout is the last commit's time.
stamp=$(sed -n 's/^set(CPACK_QORL_SOURCE_DATE_EPOCH "\([0-9]*\)")$/\1/p' "${build}/CPackConfig.cmake")
commit_time=$(git -C "${source_dir}" log -1 --format=%ct)
[ "${stamp}" = "${commit_time}" ] ||
  fail "the zip's stamp ${stamp} is not the last commit's time ${commit_time}"
for member in "${unpacked}"/*; do
  [ "$(stat -c %Y "${member}")" = "${stamp}" ] ||
    fail "$(basename "${member}") in the zip has mtime $(stat -c %Y "${member}"), not ${stamp}"
done
# Unpacked, the index is current: a run builds none and writes nothing there. (ls -A lists the
# names of the zip's members, and of what a run adds: nothing that find would show better.)
# shellcheck disable=SC2012
(cd "${unpacked}" && ls -A) >"${work}/unpacked.before"
status=0
(cd "${unpacked}" && setsid --wait wine ./qorl.exe </dev/null >"${work}/unpacked.out" \
  2>"${work}/unpacked.console") || status=$?
# shellcheck disable=SC2012
if [ "${status}" -ne 0 ] || grep -q "Index File" "${work}/unpacked.console" ||
  [ ! -s "${work}/unpacked.out" ] || ! (cd "${unpacked}" && ls -A | cmp -s - "${work}/unpacked.before"); then
  echo "qorl.exe unpacked from the zip: status ${status}, console:" >&2
  cat "${work}/unpacked.console" >&2
  exit 1
fi
echo "unpacked: every member stamped ${stamp}, the last commit's time; the first run builds no index"
