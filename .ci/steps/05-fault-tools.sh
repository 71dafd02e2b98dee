#!/usr/bin/env bash
# Tools of the fault, permission and terminal tests: strace injects failed system calls,
# util-linux's setpriv runs the program as an unprivileged user, tmux gives it a real terminal.
set -euo pipefail
source .ci/lib.sh
need_packages strace util-linux tmux
