#!/usr/bin/env bash
# Runs the Windows host's file-permission cases of the unit tests under wine as user 65534, for
# whom a file of another user (root's, mode 0644, QORL_TEST_UNWRITABLE) cannot be written: both
# cases must pass there, not skip. Needs root.
#
#   check_permissions.sh BUILD_DIR        (the windows preset's build directory)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)

make_work permissions
chmod 755 "${work}"
mkdir -p "${work}/foreign"
printf 'an index of another user\r\n' >"${work}/foreign/QORL.IDX"
chmod 755 "${work}/foreign"
chmod 644 "${work}/foreign/QORL.IDX"
"${UNPRIVILEGED[@]}" env "QORL_TEST_UNWRITABLE=Z:${work//\//\\}\\foreign\\QORL.IDX" \
  "${build}/tests/wine/qorl-wine.sh" "${build}/tests/unit/qorl_unit_tests.exe" \
  --gtest_filter='WinFiles*' 2>&1 | tee "${work}/unprivileged.log"
for case in WinFiles.TheReadOnlyAttributeRefusesReadingAndWriting \
  WinFilesShared.AFileOnlyPermissionsKeepFromUsOpensForReading; do
  grep -q "^\[       OK \] ${case} " "${work}/unprivileged.log" ||
    fail "${case} did not pass as the unprivileged user"
done
