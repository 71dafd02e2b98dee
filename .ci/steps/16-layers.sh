#!/usr/bin/env bash
# The layers of src/: no file includes a header of a layer above its own (.ci/check-layers.sh),
# and the check itself names every kind of breach on trees of its own.
set -euo pipefail
cd "$(dirname "$0")/../.."
.ci/check-layers.sh src
tests/layers/check_layers_test.sh .ci/check-layers.sh
