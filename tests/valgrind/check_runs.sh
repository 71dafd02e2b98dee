#!/usr/bin/env bash
# Runs the program under valgrind's memcheck, several times over (an index built, a current
# index, a rebuild, the header form, and the ways a run ends early), and holds every run to:
#   - the exit status the run must have;
#   - no memcheck error and no leak;
#   - no file descriptor that the program opened still open at exit after a normal end (status
#     0); after an early end only the run's own files, which the program leaves to the process's
#     end on purpose (the Console is all it closes then);
#   - no heap allocation made by the program's own code: every allocation's immediate caller
#     must lie outside this source tree (the C library's time-zone loading allocates once);
# and the program to need no shared library but the C library.
# Usage: check_runs.sh PROGRAM. Prints a summary line per run; the status is 0 when all held.
set -uo pipefail

program="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
source_tree="$(cd "${here}/../.." && pwd)"
command -v valgrind > /dev/null || { echo "valgrind is not installed"; exit 1; }

# Descriptors inherited from whoever started us would show in every report: close them.
for fd in /proc/$$/fd/*; do
  fd="${fd##*/}"
  [ "${fd}" -gt 2 ] 2> /dev/null && eval "exec ${fd}>&-"
done

work="$(mktemp -d /tmp/qorl-valgrind.XXXXXX)"
failures=0
runs=0

# run NAME EXPECTED-STATUS SANDBOX STDOUT-REDIRECTION ARGS...
run() {
  local name="$1" expected="$2" box="$3" redirect="$4"
  shift 4
  local log="${work}/${name}.log" tree="${work}/${name}.kcg" status
  runs=$((runs + 1))
  (
    cd "${box}" || exit 1
    case "${redirect}" in
      closed) exec >&- ;;
      full) exec > /dev/full ;;
      *) exec > "${work}/${name}.out" ;;
    esac
    # The report goes to a descriptor opened here: a --log-file would take the lowest free
    # descriptor, the closed standard output's among them, and the program would write into it.
    exec valgrind --error-exitcode=97 --leak-check=full --show-leak-kinds=all \
      --errors-for-leak-kinds=all --track-fds=yes --xtree-memory=full \
      --xtree-memory-file="${tree}" --log-fd=9 ./qorl "$@" 2> "${work}/${name}.console" 9> "${log}"
  )
  status=$?
  local problems=()
  [ "${status}" -eq "${expected}" ] || problems+=("status ${status}, expected ${expected}")
  grep -q "ERROR SUMMARY: 0 errors" "${log}" || problems+=("memcheck errors")
  # Descriptors that the program opened itself carry a stack trace; inherited ones do not.
  local opened fd
  opened="$(awk '/Open file descriptor/ { fd = $0; sub(/.*Open file descriptor /, "", fd); next }
                 fd != "" && /<inherited from parent>/ { fd = ""; next }
                 fd != "" && /   at / { print fd; fd = "" }' "${log}")"
  while IFS= read -r fd; do
    [ -n "${fd}" ] || continue
    if [ "${expected}" -eq 0 ]; then
      problems+=("descriptor left open: ${fd}")
    else
      case "${fd}" in
        *QORL.DAT | *qorl.idx | *OUT.TXT) ;;
        *) problems+=("descriptor left open: ${fd}") ;;
      esac
    fi
  done <<< "${opened}"
  opened="$(tr '\n' ' ' <<< "${opened}")"
  local own
  own="$(awk -f "${here}/alloc_sites.awk" "${tree}" | grep -F "${source_tree}/" | tr '\n' ';')"
  [ -z "${own}" ] || problems+=("heap allocated by the program: ${own}")
  local heap
  heap="$(grep -o 'total heap usage: .*' "${log}")"
  if [ "${#problems[@]}" -eq 0 ]; then
    echo "ok    ${name}: status ${status}; ${heap}; left open: ${opened:-none}"
  else
    echo "FAIL  ${name}: ${problems[*]} (log ${log})"
    failures=$((failures + 1))
  fi
}

collection=$'before\r\n\r\nfirst entry\r\nits second line\r\n\r\nsecond entry\r\n'

box="${work}/box"
mkdir -p "${box}"
cp "${program}" "${box}/qorl"
printf '%s' "${collection}" > "${box}/QORL.DAT"
touch -d '2021-06-15 10:00' "${box}/QORL.DAT"

run build-index 0 "${box}" file
run current-index 0 "${box}" file
run header-form 0 "${box}" file OUT.TXT /S "A header text"
touch -d '2021-06-15 10:00' "${box}/qorl.idx"
touch -d '2021-06-15 11:00' "${box}/QORL.DAT"
run rebuild 0 "${box}" file
run syntax-error 2 "${box}" file OUT.TXT
run bad-output-name 1 "${box}" file no/such/dir/OUT.TXT /S header
run full-stdout 101 "${box}" full
run closed-stdout 6 "${box}" closed
head -c 65536 /dev/zero > "${box}/qorl.idx"
touch -d '2021-06-15 12:00' "${box}/qorl.idx"
run index-too-large 201 "${box}" file OUT.TXT /S header
rm "${box}/QORL.DAT"
run missing-data 3 "${box}" file OUT.TXT /S header

# The program needs the C library alone. The C++ runtime (which a guarded function-local static
# brings in, for one) would cost every run its loading: two dozen system calls, 1.6 MB resident
# and an allocation of 72 KB.
needed="$(readelf -d "${program}" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')"
if [ "${needed}" = "libc.so.6 " ]; then
  echo "ok    libraries needed: ${needed}"
else
  echo "FAIL  libraries needed: ${needed}(the C library alone was expected)"
  failures=$((failures + 1))
fi

echo "${runs} runs under valgrind, ${failures} failed"
[ "${failures}" -eq 0 ] && rm -rf "${work}"
[ "${failures}" -eq 0 ]
