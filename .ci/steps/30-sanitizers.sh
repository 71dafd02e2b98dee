#!/usr/bin/env bash
# Every target built with the address and undefined-behaviour sanitizers (no recovery: the first
# report fails), and the whole test suite run on that build.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
need_packages cmake g++ make libgtest-dev
cmake --preset asan && cmake --build --preset asan && run_ctest --preset asan
