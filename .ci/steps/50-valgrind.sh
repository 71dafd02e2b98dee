#!/usr/bin/env bash
# The program of the normal build under valgrind's memcheck: no error, no leak, no descriptor
# left open by a normal end, no heap allocation by the program's own code.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
need_packages cmake g++ make libgtest-dev valgrind
cmake --preset ci && cmake --build --preset ci
# The script reports every run on standard output; the failed ones go to standard error as well.
status=0
tests/valgrind/check_runs.sh build-ci/qorl | awk '{ print } /^FAIL|failed$/ { print > "/dev/stderr" }' ||
  status=$?
exit "${status}"
