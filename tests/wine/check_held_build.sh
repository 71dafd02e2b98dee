#!/usr/bin/env bash
# Checks, on a console under wine in a tmux pane, a build that waits for its build file, held by
# another program for 3 s (hold-file.exe):
#
#   check_held_build.sh BUILD_DIR        (the windows preset's build directory)
#
# The message stands whole while it waits, the cursor behind it; then it is cleared and the entry
# starts on its row. A Ctrl-C while it waits ends the run with status 255, the message whole on
# its row and "^C" on a row of its own below it (behind the message only the terminal's own echo
# of the key, which wine's console leaves to the Unix terminal).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)

work=$(mktemp -d /tmp/qorl-wine-held.XXXXXX)
trap 'end_terminal; rm -rf "${work}"' EXIT
terminal_status="${work}/status"

held="${work}/held"
mkdir -p "${held}"
cp "${build}/qorl.exe" "${build}/tests/wine/hold-file.exe" "${held}/"
for break_key in "" C-c; do
  rm -f "${held}/"[Qq][Oo][Rr][Ll].[Ii][Dd][Xx]* "${held}/held.txt"
  printf 'x\r\n\r\nThe entry\r\n' >"${held}/QORL.DAT"
  (cd "${held}" && exec setsid wine ./hold-file.exe QORL.IDX.new 3 </dev/null >held.txt 2>&1) &
  holder=$!
  for _ in $(seq 1 100); do
    grep -q held "${held}/held.txt" 2>/dev/null && break
    sleep 0.1
  done
  start_terminal - env -C "${held}" WINEPREFIX="${WINEPREFIX}" wine ./qorl.exe
  for _ in $(seq 1 200); do
    pane_rows | grep -q "^Building Index File...$" && break
    sleep 0.05
  done
  waiting=$(pane_rows)
  [ -z "${break_key}" ] || { sleep 0.3; tmux -L "${pane_socket}" send-keys -t console "${break_key}"; }
  wait_terminal 60
  wait "${holder}" || true
  rows=$(pane_rows)
  status=$(cat "${terminal_status}")
  if [ "$(sed -n 3p <<<"${waiting}")" != "Building Index File..." ]; then
    ok=no
  elif [ -z "${break_key}" ]; then
    [ "${status}" = 0 ] && ! grep -q "Index File" <<<"${rows}" &&
      [ "$(sed -n 3p <<<"${rows}")" = "  The entry" ] && ok=yes || ok=no
  else
    [ "${status}" = 255 ] && [[ "$(sed -n 3p <<<"${rows}")" =~ ^"Building Index File..."(\^C)?$ ]] &&
      [ "$(sed -n 4p <<<"${rows}")" = "^C" ] && ok=yes || ok=no
  fi
  if [ "${ok}" != yes ]; then
    echo "a build waiting for its build file on the console under wine${break_key:+, then ${break_key}}: status ${status}; while it waited:" >&2
    printf '%s\n' "${waiting}" >&2
    echo "afterwards:" >&2
    printf '%s\n' "${rows}" >&2
    exit 1
  fi
done
echo "a build that waits: the message stands behind the cursor, then is cleared, or Ctrl-C below it"
