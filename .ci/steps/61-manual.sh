#!/usr/bin/env bash
# The manual qorl(6): no warning from groff -ww, mandoc -T lint or man -l.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
need_packages groff mandoc man-db
QORL_REQUIRE_LINTERS=1 tests/install/lint_manual.sh man/qorl.6
