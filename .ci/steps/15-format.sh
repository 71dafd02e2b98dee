#!/usr/bin/env bash
# Every C++ source is laid out as .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
need_packages git clang-format
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
