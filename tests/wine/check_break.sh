#!/usr/bin/env bash
# Checks Ctrl-C under wine: a run that waits in a write of one long entry into a pipe that nobody
# reads, broken by SIGINT, ends with status 255 and "^C" and a line end as the last bytes of its
# Console, nothing more.
#
#   check_break.sh QORL.EXE
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

[ $# -eq 1 ] || { echo "usage: $0 QORL.EXE" >&2; exit 2; }

make_work break
cp "$1" "${work}/"
{
  printf '\r\n'
  for i in $(seq 1 2000); do printf 'entry line %04d %0180d\r\n' "${i}" 0; done
} >"${work}/QORL.DAT"
mkfifo "${work}/pipe"
exec 7<>"${work}/pipe"
(cd "${work}" && exec setsid wine "./$(basename "$1")" >&7 2>console.txt) &
runner=$!
for _ in $(seq 1 100); do
  grep -q "Building Index File" "${work}/console.txt" 2>/dev/null && break
  sleep 0.1
done
sleep 1
kill -INT "${runner}"
status=0
wait "${runner}" || status=$?
exec 7>&-
echoed=$(tail -c 4 "${work}/console.txt" | od -An -tx1 | tr -d ' \n')
if [ "${status}" -ne 255 ] || [ "${echoed}" != 5e430d0a ]; then
  fail "Ctrl-C ended the run with status ${status}, the Console ending in ${echoed}"
fi
