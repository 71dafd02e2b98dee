#!/usr/bin/env bash
# The install's check of the collection, on a build of its own made from a copy of the sources:
#
#   check_collection_guard.sh SOURCE_DIR [CXX_COMPILER]
#
# An install before the build, or with a QORL.DAT that is not the collection QORL.IDX was built
# from (changed after the build), must stop with its message and copy nothing at all, neither by
# hand nor for the package. The right collection with a later mtime installs, and the installed
# QORL.DAT and QORL.IDX then carry the build's stamp: SOURCE_DATE_EPOCH when set at install
# time, else (the copy is no git checkout) the date of the Debian changelog's newest entry.
set -euo pipefail

readonly MISMATCH="is not the collection that QORL.IDX was built from: build again before installing."
readonly UNBUILT="QORL.IDX has not been built: build before installing."
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# cmake wraps a long message over lines; the text is compared with its blanks and line ends joined.
said() {
  tr -s ' \n' '  ' <"$2" | grep -qF "$1"
}

[ $# -ge 1 ] || { echo "usage: $0 SOURCE_DIR [CXX_COMPILER]" >&2; exit 2; }
source_dir=$(cd "$1" && pwd)
compiler=()
[ $# -ge 2 ] && compiler=(-DCMAKE_CXX_COMPILER="$2")

work=$(mktemp -d /tmp/qorl-install-guard.XXXXXX)
trap 'rm -rf "${work}"' EXIT
tree="${work}/source"
build="${work}/build"
mkdir "${tree}"
# What a build of the program alone reads.
cp -R "${source_dir}"/{CMakeLists.txt,LICENSE,cmake,data,man,src} "${tree}/"
collection="${tree}/data/QORL.DAT"
unset SOURCE_DATE_EPOCH

# Runs cmake --install into a fresh prefix ($1, a name) with the rest as extra arguments; it must
# stop with the message $2 and leave no trace there.
expect_refused() {
  local name=$1 message=$2
  shift 2
  local prefix="${work}/${name}" status=0
  cmake --install "${build}" --prefix "${prefix}" "$@" >"${work}/${name}.log" 2>&1 || status=$?
  if [ "${status}" -eq 0 ]; then
    fail "${name}: the install went through"
  elif ! said "${message}" "${work}/${name}.log"; then
    fail "${name}: the install stopped without the message '${message}':"
    cat "${work}/${name}.log" >&2
  fi
  if [ -e "${prefix}" ]; then
    fail "${name}: the stopped install left this behind: $(find "${prefix}" | head -20)"
  fi
}

cmake -S "${tree}" -B "${build}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORL_TESTS=OFF \
  "${compiler[@]}" >"${work}/configure.log" 2>&1 ||
  { cat "${work}/configure.log" >&2; echo "FAIL: the copy does not configure" >&2; exit 1; }

# --- Before the build ---------------------------------------------------------------------------
expect_refused unbuilt "${UNBUILT}"

cmake --build "${build}" -j 4 >"${work}/build.log" 2>&1 ||
  { cat "${work}/build.log" >&2; echo "FAIL: the copy does not build" >&2; exit 1; }

# --- A collection changed after the build -----------------------------------------------------------
cp -p "${collection}" "${work}/collection.built"
printf '\r\nAn entry written after the index was built.\r\n' >>"${collection}"
expect_refused changed "${MISMATCH}"
expect_refused changed-staged "${MISMATCH}" --component program
expect_refused changed-package "${MISMATCH}" --component deb
# A DESTDIR install stops before it too.
status=0
DESTDIR="${work}/stage" cmake --install "${build}" --prefix /usr >"${work}/destdir.log" 2>&1 ||
  status=$?
[ "${status}" -ne 0 ] && said "${MISMATCH}" "${work}/destdir.log" ||
  fail "a DESTDIR install with the changed collection did not stop with the message"
[ ! -e "${work}/stage" ] || fail "the stopped DESTDIR install left $(find "${work}/stage" | head -5)"

# --- The built collection again, with a later mtime ---------------------------------------------
cp "${work}/collection.built" "${collection}"
touch -d '+1 hour' "${collection}"

changelog_time=$(date -d "$(sed -n 's/^ -- .*>  //p' "${tree}/cmake/debian/changelog" | head -1)" +%s)
check_installed() {
  local prefix=$1 stamp=$2 dir="$1/lib/qorl" file
  cmp -s "${work}/collection.built" "${dir}/QORL.DAT" || fail "${prefix}: QORL.DAT is not the built collection"
  cmp -s "${build}/install-files/QORL.IDX" "${dir}/QORL.IDX" || fail "${prefix}: QORL.IDX is not the built index"
  for file in QORL.DAT QORL.IDX; do
    [ "$(stat -c %Y "${dir}/${file}")" = "${stamp}" ] ||
      fail "${prefix}: ${file} has mtime $(stat -c %Y "${dir}/${file}"), not the stamp ${stamp}"
  done
}
if cmake --install "${build}" --prefix "${work}/again" >"${work}/again.log" 2>&1; then
  check_installed "${work}/again" "${changelog_time}"
else
  cat "${work}/again.log" >&2
  fail "the built collection, touched later, does not install"
fi
readonly GIVEN_STAMP=1234567890
if SOURCE_DATE_EPOCH=${GIVEN_STAMP} cmake --install "${build}" --prefix "${work}/given" \
    >"${work}/given.log" 2>&1; then
  check_installed "${work}/given" "${GIVEN_STAMP}"
else
  cat "${work}/given.log" >&2
  fail "the install with SOURCE_DATE_EPOCH=${GIVEN_STAMP} failed"
fi

if [ "${failures}" -gt 0 ]; then
  echo "${failures} check(s) of the install's collection check failed" >&2
  exit 1
fi
echo "the install stops before copying anything when it is not built or the collection changed"
