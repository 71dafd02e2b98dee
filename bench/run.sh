#!/usr/bin/env bash
# Builds the benchmarks (preset bench: Release, build-bench/) and prints every figure:
# whole runs against the floor program, peak memory, instruction counts, and the micro-benchmarks
# of the line reader and the index build. Figures only: nothing here passes or fails on speed.
#   bench/run.sh [RUNS]      RUNS: measured whole runs per case (default 40)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-40}"

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
build=build-bench

echo "== Machine"
echo "  $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
  "$(uname -sr), $(g++ --version | head -1)"
echo

callgrind=()
if command -v valgrind >/dev/null && command -v callgrind_annotate >/dev/null; then
  callgrind=(--callgrind)
fi

echo "== Whole runs, the largest collection the index covers"
"${build}/bench/qorl_bench_runs" --qorl "${build}/qorl" --floor "${build}/bench/qorl_bench_floor" \
  --lines 32767 --runs "${runs}" "${callgrind[@]}"
echo
echo "== Whole runs, a small collection (start-up dominates)"
"${build}/bench/qorl_bench_runs" --qorl "${build}/qorl" --floor "${build}/bench/qorl_bench_floor" \
  --lines 2000 --runs "${runs}"
echo
echo "== Line reader and index build in-process (Google Benchmark)"
"${build}/bench/qorl_bench_micro" --benchmark_min_time=0.5 2>&1 |
  grep -v -e '^\*\*\*WARNING\*\*\* Library was built as DEBUG'
