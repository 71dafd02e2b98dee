#!/usr/bin/env bash
# The layer check on trees of its own: a tree that keeps to the layers passes, and each kind of
# breach fails the check with a message that names the file, the line and the include: an
# include of a layer above, one of the host table from above the platform, and one of a host's
# directory from outside it.
#   check_layers_test.sh CHECK_SCRIPT
set -uo pipefail
check="$1"
work=$(mktemp -d /tmp/qorl-layers.XXXXXX)
trap 'rm -rf "${work}"' EXIT
failed=0

# A small tree in which every layer includes what it may: its own and the layers below.
plant_tree() {
  local root="$1"
  rm -rf "${root}"
  mkdir -p "${root}"/{support,host/posix,platform,store,driver}
  printf '#pragma once\n#include <cstdint>\n' >"${root}/support/text.h"
  printf '#include "support/text.h"\n' >"${root}/support/text.cpp"
  printf '#pragma once\n#include "support/text.h"\n' >"${root}/host/host.h"
  printf '#pragma once\n#include "host/host.h"\n' >"${root}/host/posix/files.h"
  printf '#include "host/posix/files.h"\n#include <unistd.h>\n' \
    >"${root}/host/posix/files.cpp"
  printf '#pragma once\n#include "host/host.h"\n' >"${root}/platform/channel.h"
  printf '#include "platform/channel.h"\n#include "support/text.h"\n' >"${root}/store/reader.cpp"
  printf '#include "store/reader.h"\n#include "platform/channel.h"\n' >"${root}/driver/run.cpp"
  printf '#pragma once\n' >"${root}/store/reader.h"
}

expect_pass() {
  if ! out=$("${check}" "$1" 2>&1); then
    echo "FAIL: a tree that keeps to the layers was refused:" >&2
    echo "${out}" >&2
    failed=1
  fi
}

# Plants one include in a fresh tree and expects the check to fail, naming file:line and include.
expect_breach() {
  local file="$1" include="$2" why="$3"
  plant_tree "${work}/tree"
  printf '// planted\n#include "%s"\n' "${include}" >>"${work}/tree/${file}"
  local line
  line=$(wc -l <"${work}/tree/${file}")
  if out=$("${check}" "${work}/tree" 2>&1); then
    echo "FAIL: ${why}: the check passed" >&2
    failed=1
  elif ! grep -qF "${file}:${line}: includes \"${include}\"" <<<"${out}"; then
    echo "FAIL: ${why}: the message does not name ${file}:${line} and \"${include}\":" >&2
    echo "${out}" >&2
    failed=1
  fi
}

plant_tree "${work}/tree"
expect_pass "${work}/tree"
expect_breach support/text.cpp host/host.h "support including the host table"
expect_breach support/text.cpp platform/channel.h "support including the platform"
expect_breach host/posix/files.cpp platform/channel.h "a host file including the platform"
expect_breach support/text.h store/reader.h "a support header including the store"
expect_breach host/host.h store/reader.h "the host table including the store"
expect_breach host/posix/files.cpp driver/run.h "a host file including the driver"
expect_breach store/reader.cpp driver/run.h "the store including the driver"
expect_breach store/reader.cpp host/host.h "the store including the host table"
expect_breach driver/run.cpp host/host.h "the driver including the host table"
expect_breach store/reader.cpp host/posix/files.h "the store including a host's header"
expect_breach driver/run.cpp host/windows/files.h "the driver including a host's header"
expect_breach host/host.h host/posix/files.h "the host table including a host"
expect_breach host/posix/files.cpp host/windows/files.h "one host including the other"

# An include against both rules (a layer above, and a host's directory) is one breach: named once
# and counted once.
plant_tree "${work}/tree"
printf '#include "host/posix/files.h"\n' >>"${work}/tree/support/text.cpp"
out=$("${check}" "${work}/tree" 2>&1)
if [ "$(grep -c 'support/text.cpp:2: includes' <<<"${out}")" -ne 1 ] ||
  ! grep -qx "1 include(s) against the layers" <<<"${out}"; then
  echo "FAIL: an include against both rules is not one breach:" >&2
  echo "${out}" >&2
  failed=1
fi

# A file outside every layer is named too.
plant_tree "${work}/tree"
mkdir -p "${work}/tree/misc"
printf '#include "driver/run.h"\n' >"${work}/tree/misc/stray.cpp"
if out=$("${check}" "${work}/tree" 2>&1) || ! grep -qF "misc/stray.cpp: in no layer" <<<"${out}"; then
  echo "FAIL: a file in no layer was not named: ${out}" >&2
  failed=1
fi

[ "${failed}" -eq 0 ] && echo "the layer check passes a tree that keeps to the layers and names every breach"
exit "${failed}"
