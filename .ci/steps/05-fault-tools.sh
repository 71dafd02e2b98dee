#!/usr/bin/env bash
# Tools of the fault, permission and terminal tests: strace injects failed system calls,
# util-linux's setpriv runs the program as an unprivileged user, tmux gives it a real terminal.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
need_packages strace util-linux tmux
