#!/usr/bin/env bash
# The Debian package: the program built and packed twice, under umask 077 and under 022, which
# must give the same bytes; its file list, control members, fields and control lines checked,
# its scripts by shellcheck; lintian run on both (any tag fails); then installed on this machine,
# run as root and as an ordinary user, upgraded, broken by hand and mended, and purged
# (tests/install/check_package.sh), which needs root. systemd-analyze (package systemd) checks
# the units; systemd need not be running.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
need_packages cmake g++ make dpkg dpkg-dev util-linux lintian debconf shellcheck systemd

out=$(mktemp -d /tmp/qorl-package.XXXXXX)
trap 'rm -rf "${out}"' EXIT
# mktemp makes the directory for its owner alone; the ordinary user must pass through it.
chmod 755 "${out}"

# Configures, builds and packs the program alone under umask $1, in its own build directory.
build_package() {
  local mask=$1 build="${out}/umask-$1"
  if ! (umask "${mask}" &&
    cmake -S . -B "${build}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORL_TESTS=OFF -DQORL_WERROR=ON &&
    cmake --build "${build}" -j 4 &&
    cpack --config "${build}/CPackConfig.cmake" -B "${build}/package") >"${out}/build-${mask}.log" 2>&1
  then
    cat "${out}/build-${mask}.log" >&2
    echo "FAIL: the package does not build under umask ${mask}" >&2
    exit 1
  fi
  local debs=("${build}"/package/qorl_*.deb)
  [ -f "${debs[0]}" ] && [ ${#debs[@]} -eq 1 ] ||
    { echo "FAIL: no single qorl_*.deb under umask ${mask}" >&2; exit 1; }
  ln -s "${debs[0]}" "${out}/umask-${mask}.deb"
}
build_package 077
build_package 022
deb=$(readlink -f "${out}/umask-022.deb")
echo "--- $(basename "${deb}")"

failed=0
if cmp "${out}/umask-077.deb" "${out}/umask-022.deb" >&2; then
  echo "built under umask 077 and 022: the same bytes"
else
  echo "FAIL: the packages built under umask 077 and 022 differ:" >&2
  diff <(dpkg-deb -c "${out}/umask-077.deb") <(dpkg-deb -c "${out}/umask-022.deb") >&2 || true
  diff <(dpkg-deb --ctrl-tarfile "${out}/umask-077.deb" | tar -tvf -) \
    <(dpkg-deb --ctrl-tarfile "${out}/umask-022.deb" | tar -tvf -) >&2 || true
  failed=1
fi

# Type and mode, owner, path and link target of every member, and nothing else.
dpkg-deb -c "${deb}" | awk '{ line = $1 " " $2 " " $6; if ($7 == "->") line = line " -> " $8; print line }' |
  sort >"${out}/contents"
sort >"${out}/expected" <<'LIST'
drwxr-xr-x root/root ./etc/
drwxr-xr-x root/root ./etc/qorl/
-rw-r--r-- root/root ./etc/qorl/QORL.DAT
drwxr-xr-x root/root ./lib/
drwxr-xr-x root/root ./lib/systemd/
drwxr-xr-x root/root ./lib/systemd/system/
-rw-r--r-- root/root ./lib/systemd/system/qorl-index.path
-rw-r--r-- root/root ./lib/systemd/system/qorl-index.service
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/games/
lrwxrwxrwx root/root ./usr/games/qorl -> ../lib/qorl/qorl
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./usr/lib/qorl/
lrwxrwxrwx root/root ./usr/lib/qorl/QORL.DAT -> /etc/qorl/QORL.DAT
lrwxrwxrwx root/root ./usr/lib/qorl/QORL.IDX -> /var/lib/qorl/QORL.IDX
-rwxr-xr-x root/root ./usr/lib/qorl/qorl
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/qorl/
-rw-r--r-- root/root ./usr/share/doc/qorl/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/qorl/copyright
drwxr-xr-x root/root ./usr/libexec/
drwxr-xr-x root/root ./usr/libexec/qorl/
-rwxr-xr-x root/root ./usr/libexec/qorl/rebuild-index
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

# The control members: the maintainer scripts runnable, the rest readable, and the collection
# in /etc a conffile, which dpkg keeps when the administrator has edited it.
dpkg-deb --ctrl-tarfile "${deb}" | tar -tvf - | awk '{ print $1, $2, $6 }' | sort >"${out}/control"
sort >"${out}/expected-control" <<'LIST'
-rw-r--r-- root/root ./conffiles
-rw-r--r-- root/root ./control
-rw-r--r-- root/root ./md5sums
-rwxr-xr-x root/root ./postinst
-rwxr-xr-x root/root ./postrm
-rwxr-xr-x root/root ./prerm
LIST
if ! diff -u "${out}/expected-control" "${out}/control" >&2; then
  echo "FAIL: the package's control members are not the ones above" >&2
  failed=1
fi
mkdir "${out}/control-files"
dpkg-deb -e "${deb}" "${out}/control-files"
if [ "$(cat "${out}/control-files/conffiles")" != /etc/qorl/QORL.DAT ]; then
  echo "FAIL: conffiles is not /etc/qorl/QORL.DAT alone: $(cat "${out}/control-files/conffiles")" >&2
  failed=1
fi

# The maintainer scripts and rebuild-index as they are in the package: shellcheck finds nothing,
# down to its style notes.
mkdir "${out}/unpacked"
dpkg-deb -x "${deb}" "${out}/unpacked"
if ! shellcheck --severity=style "${out}/control-files/"{postinst,prerm,postrm} \
  "${out}/unpacked/usr/libexec/qorl/rebuild-index" >&2; then
  echo "FAIL: shellcheck on the maintainer scripts and rebuild-index (above)" >&2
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
# Installed-Size by dpkg-gencontrol's rule, over the files as dpkg unpacks them: every regular
# file and symbolic link (its target's length) in whole KiB rounded up, a file of several hard
# links once, 1 KiB for the top directory and every other entry.
installed_kib=$(find "${out}/unpacked" -printf '%y %s %i %n\n' | awk '
  $1 == "f" && $4 > 1 && seen[$3]++ { next }
  $1 == "f" || $1 == "l" { kib += int(($2 + 1023) / 1024); next }
  { kib += 1 }
  END { print kib }')
check_field Installed-Size "${installed_kib}"
# The control file as dpkg shows it: no line wider than 80 columns.
if dpkg-deb -f "${deb}" | awk 'length > 80 { print; found = 1 } END { exit !found }' >&2; then
  echo "FAIL: control lines wider than 80 columns (above)" >&2
  failed=1
fi

echo "--- lintian"
# Every tag fails, down to the pedantic and experimental ones. The overrides that the package
# ships say why each is there (cmake/debian/lintian-overrides).
for mask in 077 022; do
  status=0
  lintian --fail-on error,warning,info,pedantic,experimental --display-info --pedantic \
    --display-experimental "${out}/umask-${mask}.deb" >"${out}/lintian-${mask}" 2>&1 || status=$?
  grep -v '^running with root privileges' "${out}/lintian-${mask}" >"${out}/lintian-tags" || true
  if [ "${status}" -ne 0 ] || [ -s "${out}/lintian-tags" ]; then
    cat "${out}/lintian-tags" >&2
    echo "FAIL: lintian on the package built under umask ${mask} (status ${status}): tags above" >&2
    failed=1
  else
    echo "built under umask ${mask}: no tag"
  fi
done

echo "--- the package on this machine"
QORL_REQUIRE_OTHER_USER=1 tests/install/check_package.sh "${deb}" . || failed=1

[ "${failed}" -eq 0 ] || exit 1
echo "$(basename "${deb}"): the same under umask 077 and 022, the Debian layout, lintian clean;" \
  "installed, upgraded and purged cleanly"
