#!/usr/bin/env bash
# Tools of the fault, permission and terminal tests: strace injects failed system calls,
# util-linux's setpriv runs the program as an unprivileged user, tmux gives it a real terminal,
# and Debian's Chinese collections (fortunes-zh, read by the terminal tests as data, their long
# UTF-8 lines shown on a UTF-8 terminal) are there for the pty suite.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
need_packages strace util-linux tmux fortunes-zh
