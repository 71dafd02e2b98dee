#!/usr/bin/env bash
# The Debian package: built with cpack, its file list and fields checked, lintian run on it (any
# error or warning fails), then unpacked and checked like an installed tree, first run as an
# ordinary user included.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
need_packages cmake g++ make libgtest-dev dpkg dpkg-dev util-linux lintian
cmake --preset ci >/dev/null && cmake --build --preset ci

out=$(mktemp -d /tmp/qorl-package.XXXXXX)
trap 'rm -rf "${out}"' EXIT
# mktemp makes the directory for its owner alone; the ordinary user must pass through it.
chmod 755 "${out}"
cpack --config build-ci/CPackConfig.cmake -B "${out}" >"${out}/cpack.log" 2>&1 ||
  { cat "${out}/cpack.log" >&2; exit 1; }
debs=("${out}"/qorl_*.deb)
[ -f "${debs[0]}" ] && [ ${#debs[@]} -eq 1 ] || { echo "FAIL: no single qorl_*.deb" >&2; exit 1; }
deb=${debs[0]}
echo "--- $(basename "${deb}")"

failed=0
# Type and mode, owner, path and link target of every member, and nothing else.
dpkg-deb -c "${deb}" | awk '{ line = $1 " " $2 " " $6; if ($7 == "->") line = line " -> " $8; print line }' |
  sort >"${out}/contents"
sort >"${out}/expected" <<'LIST'
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/games/
lrwxrwxrwx root/root ./usr/games/qorl -> ../lib/qorl/qorl
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./usr/lib/qorl/
-rw-r--r-- root/root ./usr/lib/qorl/QORL.DAT
-rw-r--r-- root/root ./usr/lib/qorl/QORL.IDX
-rwxr-xr-x root/root ./usr/lib/qorl/qorl
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/qorl/
-rw-r--r-- root/root ./usr/share/doc/qorl/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/qorl/copyright
drwxr-xr-x root/root ./usr/share/lintian/
drwxr-xr-x root/root ./usr/share/lintian/overrides/
-rw-r--r-- root/root ./usr/share/lintian/overrides/qorl
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man6/
-rw-r--r-- root/root ./usr/share/man/man6/qorl.6.gz
LIST
if ! diff -u "${out}/expected" "${out}/contents" >&2; then
  echo "FAIL: the package's file list is not the Debian layout" >&2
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
check_field Version "$(sed -n '1s/^qorl (\([^)]*\)).*/\1/p' cmake/debian/changelog)"
check_field Maintainer "QORL developers <maintainers@users.noreply.c-seed-883b9627.example>"
check_field Section games
check_field Architecture "$(dpkg --print-architecture)"
# The control file as dpkg shows it: no line wider than 80 columns.
if dpkg-deb -f "${deb}" | awk 'length > 80 { print; found = 1 } END { exit !found }' >&2; then
  echo "FAIL: control lines wider than 80 columns (above)" >&2
  failed=1
fi

echo "--- lintian"
# Any error or warning fails; informational tags are kept in the log. The overrides that the
# package ships say why each is there (cmake/debian/lintian-overrides).
if ! lintian --fail-on error,warning --display-info "${deb}" >"${out}/lintian" 2>&1; then
  grep -v '^running with root privileges' "${out}/lintian" >&2
  echo "FAIL: lintian reports errors or warnings" >&2
  failed=1
fi
cat "${out}/lintian"

# Unpacked as dpkg would, the tree must work as installed: modes, stamps and a first run.
echo "--- the unpacked tree"
mkdir -m 755 "${out}/root"
dpkg-deb -x "${deb}" "${out}/root"
chmod 755 "${out}/root"
QORL_REQUIRE_OTHER_USER=1 tests/install/check_install.sh deb "${out}/root/usr" . || failed=1

[ "${failed}" -eq 0 ] || exit 1
echo "$(basename "${deb}"): the Debian layout, lintian clean, first run as an ordinary user clean"
