# Shared by the checks of installed trees (check_install.sh, check_package.sh): the failure
# count, the index and the entries a collection should give, worked out here on their own, and
# runs of the installed program as its users start it.

readonly NOBODY=65534
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

hexdump_of() {
  od -A x -t x1z -v "$1" | head -40 >&2
}

# expected_index COLLECTION OUTPUT: the number of every line that is empty once its CR bytes are
# dropped, as 16-bit little-endian records. The collections of these checks hold no byte 26 and
# no line over 255 characters, where the line rules would be more than this; that is checked.
expected_index() {
  local collection=$1 output=$2
  if LC_ALL=C grep -q $'\x1a' "${collection}"; then
    fail "${collection} holds byte 26; the expected index does not allow for it"
  fi
  if LC_ALL=C tr -d '\r' <"${collection}" |
    LC_ALL=C awk 'length($0) > 255 { found = 1 } END { exit !found }'; then
    fail "${collection} has a line over 255 characters; the expected index does not allow for it"
  fi
  LC_ALL=C tr -d '\r' <"${collection}" |
    LC_ALL=C awk '$0 == "" { printf "%c%c", NR % 256, int(NR / 256) }' >"${output}"
  if [ ! -s "${output}" ]; then
    fail "${collection} has no empty line; a check of its index would prove nothing"
  fi
}

# same_index WHAT EXPECTED GOT: fails with both dumps when the index GOT is not EXPECTED.
same_index() {
  if ! cmp -s "$2" "$3"; then
    fail "$1 does not list the empty lines of its collection"
    echo "expected:" >&2 && hexdump_of "$2"
    echo "found:" >&2 && hexdump_of "$3"
  fi
}

# is_one_entry COLLECTION OUTPUT: whether OUTPUT is one entry of COLLECTION as the program writes
# it: each line after two blanks with CR LF, from the line after an empty line up to and
# including the next empty line.
is_one_entry() {
  local collection=$1 output=$2 entries entry found=1
  entries=$(mktemp -d /tmp/qorl-entries.XXXXXX)
  LC_ALL=C tr -d '\r' <"${collection}" | LC_ALL=C awk -v dir="${entries}" '
    $0 == "" { if (file != "") { printf "  \r\n" > file; close(file) }
               file = sprintf("%s/%05d", dir, NR); next }
    file != "" { printf "  %s\r\n", $0 > file }
    END { if (file != "") close(file) }'
  for entry in "${entries}"/*; do
    if cmp -s "${entry}" "${output}"; then
      found=0
      break
    fi
  done
  rm -rf "${entries}"
  return "${found}"
}

# run_detached OUT CONSOLE COMMAND...: runs COMMAND in a session of its own, with no terminal, so
# that the program's console is standard error; the entry goes to OUT, the console to CONSOLE.
# Returns the command's status.
run_detached() {
  local out=$1 console=$2
  shift 2
  setsid --wait "$@" </dev/null >"${out}" 2>"${console}"
}

# check_run WHAT COLLECTION OUT CONSOLE STATUS: a normal run that found its index current: status
# 0, the banner and no index message on the console, one entry of COLLECTION as its output.
check_run() {
  local what=$1 collection=$2 out=$3 console=$4 status=$5
  [ "${status}" -eq 0 ] || fail "${what}: status ${status}: $(cat "${out}" "${console}")"
  grep -q "QORL" "${console}" || fail "${what}: no banner on the console: $(cat "${console}")"
  if grep -q "Index File" "${console}"; then
    fail "${what}: the run announced an index build: $(cat "${console}")"
  fi
  if ! is_one_entry "${collection}" "${out}"; then
    fail "${what}: the output is not one entry of ${collection}:"
    hexdump_of "${out}"
  fi
}
