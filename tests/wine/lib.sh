# Shared by the checks of qorl.exe under wine (check_*.sh here): the wine prefixes, laid out as
# qorl-wine.sh lays them out (a prefix per user under QORL_WINE_PREFIXES, default
# /tmp/qorl-wine), the unprivileged user, and runs of a command in a tmux pane of its own.
# shellcheck shell=bash disable=SC2034 # the names set here are the checks' to use

export WINEDEBUG=-all
export QORL_WINE_PREFIXES="${QORL_WINE_PREFIXES:-/tmp/qorl-wine}"
WINEPREFIX="${QORL_WINE_PREFIXES}/user-$(id -u)/prefix"
export WINEPREFIX
mkdir -p "${WINEPREFIX%/prefix}"
readonly UNPRIVILEGED=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# fail MESSAGE...: ends the check with MESSAGE on standard error.
fail() {
  echo "$*" >&2
  exit 1
}

# make_work NAME: a fresh directory for the check's files, work, removed when the check ends, with
# the tmux server of its last pane.
make_work() {
  work=$(mktemp -d "/tmp/qorl-wine-$1.XXXXXX")
  terminal_status="${work}/status"
  trap 'end_terminal; rm -rf "${work}"' EXIT
}

# A pane has a tmux server of its own (pane_socket), so that a new one never meets the last one
# still going away; end_terminal stops the last one, and a check that uses panes calls it on exit.
pane_socket=""
terminal_runs=0
# The file that start_terminal writes the command's status to; a check sets it.
terminal_status=/dev/null
end_terminal() {
  [ -z "${pane_socket}" ] || tmux -L "${pane_socket}" kill-server 2>/dev/null || true
}

# start_terminal LOG COMMAND...: starts the command in a fresh tmux pane of 24 rows and WIDTH
# columns (80 unless set), its standard output and error into LOG, or on the pane itself when LOG
# is "-"; its status goes into the file terminal_status names. The pane's window is "console".
start_terminal() {
  local log=$1 redirect=""
  shift
  [ "${log}" = - ] || redirect=" >$(printf '%q' "${log}") 2>&1"
  end_terminal
  terminal_runs=$((terminal_runs + 1))
  pane_socket="qorl-wine-console-$$-${terminal_runs}"
  tmux -L "${pane_socket}" -f /dev/null new-session -d -x "${WIDTH:-80}" -y 24 -s console \
    "$(printf '%q ' "$@")${redirect}; echo \$? >$(printf '%q' "${terminal_status}"); tmux -L ${pane_socket} wait-for -S ran; exec cat"
}

# wait_terminal SECONDS: waits for the command of the pane to end, at most SECONDS.
wait_terminal() {
  timeout "$1" tmux -L "${pane_socket}" wait-for ran
}

# in_terminal LOG COMMAND...: start_terminal, then waits for the command to end.
in_terminal() {
  start_terminal "$@"
  wait_terminal 120
}

# pane_rows: what the pane shows now, row by row; pane_rows_coloured: the same with its
# attributes, as escape sequences.
pane_rows() {
  tmux -L "${pane_socket}" capture-pane -p -t console
}
pane_rows_coloured() {
  tmux -L "${pane_socket}" capture-pane -p -e -t console
}
