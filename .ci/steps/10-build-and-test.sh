#!/usr/bin/env bash
# The README's test command, with warnings as errors.
set -euo pipefail
cmake --preset ci && cmake --build --preset ci && ctest --preset ci
