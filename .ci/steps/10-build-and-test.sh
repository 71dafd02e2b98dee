#!/usr/bin/env bash
# The native build with warnings as errors, and every test that ctest knows of.
set -euo pipefail
source .ci/lib.sh
need_packages cmake g++ make libgtest-dev
cmake --preset ci && cmake --build --preset ci && ctest --preset ci
