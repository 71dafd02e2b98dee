#!/usr/bin/env bash
# The installed tree: cmake --install into a fresh prefix, then the first run through bin/qorl,
# from another directory, as an ordinary user who can write nothing there; then the uninstall.
# Fails when it cannot run as another user.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
need_packages cmake g++ make libgtest-dev util-linux
cmake --preset ci >/dev/null && cmake --build --preset ci
QORL_REQUIRE_OTHER_USER=1 tests/install/check_install.sh install build-ci .
