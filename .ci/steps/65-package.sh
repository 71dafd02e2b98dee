#!/usr/bin/env bash
# The Debian package: built with cpack, its file list and fields checked, then unpacked and
# checked like an installed tree, first run as an ordinary user included.
set -euo pipefail
source .ci/lib.sh
need_packages dpkg util-linux
cmake --build --preset ci

out=$(mktemp -d /tmp/qorl-package.XXXXXX)
trap 'rm -rf "${out}"' EXIT
# mktemp makes the directory for its owner alone; the ordinary user must pass through it.
chmod 755 "${out}"
cpack --config build-ci/CPackConfig.cmake -B "${out}" >"${out}/cpack.log" 2>&1 ||
  { cat "${out}/cpack.log" >&2; exit 1; }
debs=("${out}"/qorl_*.deb)
[ -f "${debs[0]}" ] && [ ${#debs[@]} -eq 1 ] || { echo "FAIL: no single qorl_*.deb" >&2; exit 1; }
deb=${debs[0]}

failed=0
# Type and mode, owner, path and link target of every member, and nothing else.
dpkg-deb -c "${deb}" | awk '{ line = $1 " " $2 " " $6; if ($7 == "->") line = line " -> " $8; print line }' |
  sort >"${out}/contents"
sort >"${out}/expected" <<'LIST'
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
lrwxrwxrwx root/root ./usr/bin/qorl -> ../lib/qorl/qorl
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./usr/lib/qorl/
-rw-r--r-- root/root ./usr/lib/qorl/QORL.DAT
-rw-r--r-- root/root ./usr/lib/qorl/QORL.IDX
-rwxr-xr-x root/root ./usr/lib/qorl/qorl
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man6/
-rw-r--r-- root/root ./usr/share/man/man6/qorl.6
LIST
if ! diff -u "${out}/expected" "${out}/contents"; then
  echo "FAIL: the package's file list is not the install layout" >&2
  failed=1
fi

check_field() {
  local got
  got=$(dpkg-deb -f "${deb}" "$1")
  if [ "${got}" != "$2" ]; then
    echo "FAIL: field $1 is '${got}', not '$2'" >&2
    failed=1
  fi
}
check_field Package qorl
check_field Maintainer "QORL developers"
check_field Section games
check_field Architecture "$(dpkg --print-architecture)"

# Unpacked as dpkg would, the tree must work as installed: modes, stamps and a first run.
mkdir -m 755 "${out}/root"
dpkg-deb -x "${deb}" "${out}/root"
chmod 755 "${out}/root"
QORL_REQUIRE_OTHER_USER=1 tests/install/check_install.sh tree "${out}/root/usr" . || failed=1

[ "${failed}" -eq 0 ] || exit 1
echo "$(basename "${deb}"): the install layout, and its first run as an ordinary user is clean"
