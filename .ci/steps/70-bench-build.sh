#!/usr/bin/env bash
# Builds the benchmarks so that they keep compiling; runs none of them (bench/run.sh does).
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
need_packages cmake g++ make libbenchmark-dev
cmake --preset bench && cmake --build --preset bench
