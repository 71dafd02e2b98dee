#!/usr/bin/env bash
# The installed tree: cmake --install into a fresh prefix under umask 077 and under 027, each
# time the first run as an ordinary user who can write nothing there, then the uninstall. Fails
# when it cannot run as another user.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
need_packages cmake g++ make libgtest-dev util-linux
cmake --preset ci >/dev/null && cmake --build --preset ci
for mask in 077 027; do
  (umask "${mask}" && QORL_REQUIRE_OTHER_USER=1 tests/install/check_install.sh build-ci .)
done
