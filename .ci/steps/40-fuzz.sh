#!/usr/bin/env bash
# The libFuzzer targets, built with clang 14 and the sanitizers: first the replay of the committed
# corpora and regressions on that build (the sanitizer step runs the rest of the suite), then
# each target for a short fixed budget, started from a copy of its committed corpus so the tree
# stays clean; an input that runs longer than 10 s counts as a hang. A failing input is left in
# the work directory named below; commit it under fuzz/regressions/<target>/.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
need_packages cmake make libgtest-dev clang-14 libclang-rt-14-dev

FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
cmake --preset fuzz && cmake --build --preset fuzz && run_ctest --preset fuzz -R '^fuzz_'

work="$(mktemp -d /tmp/qorl-fuzz.XXXXXX)"
status=0
for target in line_index params selection; do
  mkdir -p "${work}/${target}/corpus"
  cp fuzz/corpus/"${target}"/* "${work}/${target}/corpus/"
  echo "--- ${target}: ${FUZZ_SECONDS} s"
  if ! build-fuzz/fuzz/qorl_fuzz_"${target}" -max_total_time="${FUZZ_SECONDS}" -max_len=4096 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="${work}/${target}/" "${work}/${target}/corpus" \
      > "${work}/${target}/log" 2>&1; then
    tail -n 60 "${work}/${target}/log" >&2
    echo "${target}: failing input kept in ${work}/${target}/" >&2
    status=1
  else
    grep -E '^(Done|stat::number_of_executed_units)' "${work}/${target}/log" || true
  fi
done
[ "${status}" -eq 0 ] && rm -rf "${work}"
exit "${status}"
