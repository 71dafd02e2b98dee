#!/usr/bin/env bash
# The native build with warnings as errors, and every test that ctest knows of.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
need_packages cmake g++ make libgtest-dev
cmake --preset ci && cmake --build --preset ci && run_ctest --preset ci
