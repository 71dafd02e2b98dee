#!/usr/bin/env bash
# Checks `cmake --install` as its users meet it, under the umask of whoever runs this:
#
#   check_install.sh BUILD_DIR SOURCE_DIR
#
# BUILD_DIR is installed twice, as a second install over the first would be, into a fresh prefix
# where share/man was there before (mode 0775, as a group may keep it). The tree must then hold
# lib/qorl/qorl, stripped, beside which lie QORL.DAT (the sample collection) and a QORL.IDX that
# lists its empty lines, both with the build's one stamp; the relative link bin/qorl; the manual
# and the licence; every directory the install made 0755 and every file 0644 (the program 0755)
# whatever the umask, and share/man as it was. The program is then run through the link, from
# another directory, as an ordinary user who can write neither there nor in the tree: it must
# end with status 0, write one entry of the collection, announce no index build and leave
# QORL.IDX as it was. A second prefix and a staged install (DESTDIR) from the same build are each
# uninstalled alone, a collection edited there kept and named; the uninstall must then leave the
# prefix as it was before the install.
#
# Running as another user needs root. Without root the script ends with status 77 (a skip),
# unless QORL_REQUIRE_OTHER_USER=1, when it fails.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR SOURCE_DIR" >&2; exit 2; }
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
collection="${source_dir}/data/QORL.DAT"

work=$(mktemp -d /tmp/qorl-install-check.XXXXXX)
# Whatever happens, no record of an install into this run's directory stays in the build
# directory, where it would count as an install from there.
forget_installs() {
  local record
  for record in "${build_dir}"/installs/*.cmake; do
    if [ -f "${record}" ] && grep -qF "${work}" "${record}"; then rm -f "${record}"; fi
  done
  rm -rf "${work}"
}
trap forget_installs EXIT
# mktemp makes the directory for its owner alone; the ordinary user must pass through it.
chmod 755 "${work}"
echo "--- installed under umask $(umask)"

prefix="${work}/prefix"
mkdir -p "${prefix}/share/man"
chmod 755 "${prefix}" "${prefix}/share"
chmod 775 "${prefix}/share/man"
(cd "${prefix}" && find . | sort) >"${work}/before"

for round in first second; do
  cmake --install "${build_dir}" --prefix "${prefix}" >"${work}/install-${round}.log" 2>&1 ||
    { cat "${work}/install-${round}.log" >&2; fail "the ${round} cmake --install failed"; exit 1; }
done

pkgdir="${prefix}/lib/qorl"
index="${pkgdir}/QORL.IDX"
link="${prefix}/bin/qorl"

# --- The layout and its modes ---------------------------------------------------------------------
# Type, mode and path of everything in the prefix: made by the install 0755 and 0644, the
# program 0755, the directories that were there before as they were.
(cd "${prefix}" && find . -mindepth 1 -printf '%y %m %P\n' | sort -k3) >"${work}/tree"
sort -k3 >"${work}/expected-tree" <<'TREE'
d 755 bin
l 777 bin/qorl
d 755 lib
d 755 lib/qorl
f 644 lib/qorl/QORL.DAT
f 644 lib/qorl/QORL.IDX
f 755 lib/qorl/qorl
d 755 share
d 755 share/doc
d 755 share/doc/qorl
f 644 share/doc/qorl/LICENSE
d 775 share/man
d 755 share/man/man6
f 644 share/man/man6/qorl.6
TREE
if ! diff -u "${work}/expected-tree" "${work}/tree" >&2; then
  fail "the installed tree (type, mode, path) is not the layout above"
fi
[ "$(readlink "${link}")" = "../lib/qorl/qorl" ] ||
  fail "${link} points to '$(readlink "${link}")', not ../lib/qorl/qorl"

same_as() {
  local what=$1 expected=$2 got=$3
  if ! cmp -s "${expected}" "${got}"; then
    fail "${what} is not what the source tree holds:"
    diff -u "${expected}" "${got}" | head -20 >&2 || true
  fi
}
same_as "share/man/man6/qorl.6" "${source_dir}/man/qorl.6" "${prefix}/share/man/man6/qorl.6"
same_as "share/doc/qorl/LICENSE" "${source_dir}/LICENSE" "${prefix}/share/doc/qorl/LICENSE"
same_as "lib/qorl/QORL.DAT" "${collection}" "${pkgdir}/QORL.DAT"

# Stripped: no symbol table, no debug information, no compiler notes.
sections=$(readelf -S --wide "${pkgdir}/qorl" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\).*/\1/p')
if echo "${sections}" | grep -E '^(\.symtab|\.debug_.*|\.comment)$' >&2; then
  fail "the installed program is not stripped: it has the sections above"
fi

expected_index "${collection}" "${work}/expected.idx"
same_index "the installed QORL.IDX" "${work}/expected.idx" "${index}"

# The program rebuilds an index whose stamp is earlier than the collection's. Both carry the
# build's one stamp, the same on every install of the same sources.
data_mtime=$(stat -c %Y "${pkgdir}/QORL.DAT")
index_mtime=$(stat -c %Y "${index}")
[ "${index_mtime}" -eq "${data_mtime}" ] ||
  fail "QORL.IDX and QORL.DAT do not carry the same stamp (${index_mtime}, ${data_mtime})"

# --- A first run as an ordinary user ---------------------------------------------------------------
run_as_other=()
if [ "$(id -u)" -eq 0 ]; then
  run_as_other=(setpriv --reuid="${NOBODY}" --regid="${NOBODY}" --clear-groups)
  if ! "${run_as_other[@]}" true; then
    fail "setpriv cannot run a command as user ${NOBODY}"
    exit 1
  fi
elif [ "${QORL_REQUIRE_OTHER_USER:-0}" = 1 ]; then
  fail "not root: cannot run the installed program as another user"
  exit 1
fi

if [ ${#run_as_other[@]} -gt 0 ]; then
  # The user must not be able to write the tree, or the check of the read-only first run
  # would pass whatever the index were.
  if "${run_as_other[@]}" sh -c 'test -w "$1" || test -w "$2"' sh "${pkgdir}" "${index}"; then
    fail "user ${NOBODY} can write ${pkgdir} or its index; the run below would prove nothing"
  fi

  elsewhere="${work}/elsewhere"
  mkdir -m 755 "${elsewhere}"
  cp -p "${index}" "${work}/index.before"
  stamp_before=$(stat -c %y "${index}")
  status=0
  (cd "${elsewhere}" && run_detached "${work}/out" "${work}/console" "${run_as_other[@]}" "${link}") ||
    status=$?
  check_run "the first run as user ${NOBODY}" "${collection}" "${work}/out" "${work}/console" \
    "${status}"
  cmp -s "${work}/index.before" "${index}" || fail "the run changed QORL.IDX"
  [ "$(stat -c %y "${index}")" = "${stamp_before}" ] || fail "the run changed the mtime of QORL.IDX"
  [ -z "$(ls -A "${elsewhere}")" ] || fail "the run left files in its current directory"
fi

# --- The uninstall ------------------------------------------------------------------------------------
# Beside the install above, a second prefix from the same build and a staged install (DESTDIR)
# to the first prefix: each uninstall undoes its own install and nothing else.
other="${work}/other-prefix"
stage="${work}/stage"
cmake --install "${build_dir}" --prefix "${other}" >"${work}/install-other.log" 2>&1 ||
  { cat "${work}/install-other.log" >&2; fail "the cmake --install to a second prefix failed"; }
DESTDIR="${stage}" cmake --install "${build_dir}" --prefix "${prefix}" >"${work}/install-staged.log" 2>&1 ||
  { cat "${work}/install-staged.log" >&2; fail "the staged cmake --install failed"; }
(cd "${prefix}" && find . -printf '%y %m %s %T@ %p\n' | sort) >"${work}/installed"

# uninstall LOG ARGUMENTS...: the uninstall with cmake's ARGUMENTS (-DPREFIX=...), its output in
# LOG; it may never say a directory holds what no install put there, which none here does but
# the edited collection kept below.
uninstall() {
  local log=$1
  shift
  cmake "$@" -P "${build_dir}/uninstall.cmake" >"${log}" 2>&1 ||
    { cat "${log}" >&2; fail "the uninstall $* failed"; }
  if grep "no install from here" "${log}" >&2; then
    fail "the uninstall $* blamed files on no install (above)"
  fi
}

# The staged install: gone, the directories it made too; the real one untouched.
DESTDIR="${stage}" uninstall "${work}/uninstall-staged.log" -DPREFIX="${prefix}"
[ ! -e "${stage}" ] || fail "the staged uninstall left $(cd "${stage}" && find . | head -5)"
(cd "${prefix}" && find . -printf '%y %m %s %T@ %p\n' | sort) | cmp -s - "${work}/installed" ||
  fail "the staged uninstall changed the install at ${prefix}"

# Two installs without DESTDIR: an uninstall that names neither prefix refuses, and removes nothing.
if cmake -P "${build_dir}/uninstall.cmake" >"${work}/uninstall-which.log" 2>&1 ||
  ! grep -q "Several installs from this build" "${work}/uninstall-which.log"; then
  fail "an uninstall with two prefixes installed did not ask which: $(cat "${work}/uninstall-which.log")"
fi
(cd "${prefix}" && find . -printf '%y %m %s %T@ %p\n' | sort) | cmp -s - "${work}/installed" ||
  fail "the uninstall that asked which prefix changed the install at ${prefix}"
[ -f "${other}/lib/qorl/qorl" ] || fail "the uninstall that asked which prefix removed ${other}"

# The second prefix, its collection edited in place: the edit kept and named, the rest gone, and
# nothing named outside that prefix.
add_line=$'\r\nAn entry of the user\'s own.\r\n'
printf '%s' "${add_line}" >>"${other}/lib/qorl/QORL.DAT"
cp "${other}/lib/qorl/QORL.DAT" "${work}/edited.dat"
uninstall "${work}/uninstall-other.log" -DPREFIX="${other}"
grep -qxF -- "-- ${other}/lib/qorl/QORL.DAT: kept, changed since install" "${work}/uninstall-other.log" ||
  fail "the uninstall did not name the edited collection as kept: $(cat "${work}/uninstall-other.log")"
cmp -s "${work}/edited.dat" "${other}/lib/qorl/QORL.DAT" ||
  fail "the uninstall did not keep the edited collection as it was"
[ "$(cd "${other}" && find . -type f)" = ./lib/qorl/QORL.DAT ] ||
  fail "the uninstall of ${other} left more than the edited collection: $(cd "${other}" && find . -type f)"
if grep -v -e "-- Removing: ${other}" -e "-- Left in place: ${other}" -e "-- ${other}/" \
  "${work}/uninstall-other.log" >&2; then
  fail "the uninstall of ${other} named what lies outside it (above)"
fi

# The first prefix, as the install left it: the prefix as it was before.
uninstall "${work}/uninstall.log"
(cd "${prefix}" && find . | sort) >"${work}/after"
if ! diff -u "${work}/before" "${work}/after" >&2; then
  fail "the uninstall did not leave the prefix as it was before the install (above)"
fi
[ "$(stat -c %a "${prefix}/share/man")" = 775 ] || fail "share/man lost its mode 0775"
if cmake -DPREFIX="${prefix}" -P "${build_dir}/uninstall.cmake" >"${work}/uninstall-again.log" 2>&1 ||
  ! grep -q "Nothing to uninstall" "${work}/uninstall-again.log"; then
  fail "a second uninstall did not say there was nothing left: $(cat "${work}/uninstall-again.log")"
fi

if [ "${failures}" -gt 0 ]; then
  echo "${failures} check(s) failed for the tree at ${prefix}" >&2
  exit 1
fi
if [ ${#run_as_other[@]} -eq 0 ]; then
  echo "SKIP: the layout is right, but the run as another user needs root"
  exit 77
fi
echo "the tree at ${prefix} is complete, its first run as user ${NOBODY} was clean, and the" \
  "uninstall left the prefix as it was"
