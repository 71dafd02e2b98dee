#!/usr/bin/env bash
# Checks an installed tree of the program as its users meet it.
#
#   check_install.sh install BUILD_DIR SOURCE_DIR   installs BUILD_DIR into a fresh prefix, checks it
#   check_install.sh tree PREFIX SOURCE_DIR         checks a tree installed already (an unpacked .deb)
#
# The tree must hold bin/qorl, a relative link to lib/qorl/qorl, beside which lie QORL.DAT (the
# sample collection) and a QORL.IDX that lists its empty lines and is no older than it. The
# program is then run through the link, from another directory, as an ordinary user who can
# write neither there nor in the tree: it must end with status 0, write one entry of the
# collection, announce no index build and leave QORL.IDX as it was.
#
# Running as another user needs root. Without root the script ends with status 77 (a skip),
# unless QORL_REQUIRE_OTHER_USER=1, when it fails.
set -euo pipefail

readonly NOBODY=65534
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

hexdump_of() {
  od -A x -t x1z -v "$1" | head -40 >&2
}

usage() {
  echo "usage: $0 install BUILD_DIR SOURCE_DIR | tree PREFIX SOURCE_DIR" >&2
  exit 2
}

[ $# -eq 3 ] || usage
mode=$1
source_dir=$(cd "$3" && pwd)
collection="${source_dir}/data/QORL.DAT"

work=$(mktemp -d /tmp/qorl-install-check.XXXXXX)
trap 'rm -rf "${work}"' EXIT
# mktemp makes the directory for its owner alone; the ordinary user must pass through it.
chmod 755 "${work}"

case "${mode}" in
  install)
    prefix="${work}/prefix"
    cmake --install "$2" --prefix "${prefix}" >"${work}/install.log" 2>&1 ||
      { cat "${work}/install.log" >&2; fail "cmake --install failed"; exit 1; }
    ;;
  tree)
    prefix=$(cd "$2" && pwd)
    ;;
  *) usage ;;
esac

pkgdir="${prefix}/lib/qorl"
link="${prefix}/bin/qorl"
index="${pkgdir}/QORL.IDX"

# --- The layout ----------------------------------------------------------------------------------
if [ ! -L "${link}" ]; then
  fail "${link} is not a symbolic link"
elif [ "$(readlink "${link}")" != "../lib/qorl/qorl" ]; then
  fail "${link} points to '$(readlink "${link}")', not ../lib/qorl/qorl"
fi
for file in qorl QORL.DAT QORL.IDX; do
  [ -f "${pkgdir}/${file}" ] && [ ! -L "${pkgdir}/${file}" ] ||
    fail "${pkgdir}/${file} is missing or not a regular file"
done
[ -f "${prefix}/share/man/man6/qorl.6" ] || fail "the manual is not at share/man/man6/qorl.6"
[ "$(ls -A "${pkgdir}" | sort | tr '\n' ' ')" = "QORL.DAT QORL.IDX qorl " ] ||
  fail "${pkgdir} holds more or less than the program and its two files: $(ls -A "${pkgdir}")"

# Modes: the program runnable and the files readable by all, writable by the owner alone.
check_mode() {
  local path=$1 want=$2 got
  got=$(stat -c %a "${path}")
  [ "${got}" = "${want}" ] || fail "${path} has mode ${got}, not ${want}"
}
check_mode "${pkgdir}/qorl" 755
check_mode "${pkgdir}/QORL.DAT" 644
check_mode "${pkgdir}/QORL.IDX" 644
check_mode "${pkgdir}" 755
check_mode "${prefix}/bin" 755

if ! cmp -s "${collection}" "${pkgdir}/QORL.DAT"; then
  fail "the installed QORL.DAT is not the sample collection"
fi

# The index the collection should have, worked out here on its own: the number of every line that
# is empty once its CR bytes are dropped, as 16-bit little-endian records. The sample holds no
# byte 26 and no line over 255 characters, where the line rules would be more than this.
if LC_ALL=C grep -q $'\x1a' "${collection}"; then
  fail "the sample collection holds byte 26; the expected index below does not allow for it"
fi
if LC_ALL=C tr -d '\r' <"${collection}" | LC_ALL=C awk 'length($0) > 255 { found = 1 } END { exit !found }'; then
  fail "the sample collection has a line over 255 characters; the expected index does not allow for it"
fi
LC_ALL=C tr -d '\r' <"${collection}" |
  LC_ALL=C awk '$0 == "" { printf "%c%c", NR % 256, int(NR / 256) }' >"${work}/expected.idx"
if [ ! -s "${work}/expected.idx" ]; then
  fail "the sample collection has no empty line; the check below would prove nothing"
fi
if ! cmp -s "${work}/expected.idx" "${index}"; then
  fail "the installed QORL.IDX does not list the empty lines of QORL.DAT"
  echo "expected:" >&2 && hexdump_of "${work}/expected.idx"
  echo "installed:" >&2 && hexdump_of "${index}"
fi

# The program rebuilds an index whose stamp is earlier than the collection's.
data_mtime=$(stat -c %Y "${pkgdir}/QORL.DAT")
index_mtime=$(stat -c %Y "${index}")
[ "${index_mtime}" -ge "${data_mtime}" ] ||
  fail "QORL.IDX (mtime ${index_mtime}) is older than QORL.DAT (mtime ${data_mtime})"

# --- A first run as an ordinary user ---------------------------------------------------------------
run_as_other=()
if [ "$(id -u)" -eq 0 ]; then
  run_as_other=(setpriv --reuid="${NOBODY}" --regid="${NOBODY}" --clear-groups)
  if ! "${run_as_other[@]}" true; then
    fail "setpriv cannot run a command as user ${NOBODY}"
    exit 1
  fi
elif [ "${QORL_REQUIRE_OTHER_USER:-0}" = 1 ]; then
  fail "not root: cannot run the installed program as another user"
  exit 1
fi

if [ ${#run_as_other[@]} -gt 0 ]; then
  # The user must not be able to write the tree, or the check of the read-only first run
  # would pass whatever the index were.
  if "${run_as_other[@]}" sh -c 'test -w "$1" || test -w "$2"' sh "${pkgdir}" "${index}"; then
    fail "user ${NOBODY} can write ${pkgdir} or its index; the run below would prove nothing"
  fi

  elsewhere="${work}/elsewhere"
  mkdir -m 755 "${elsewhere}"
  cp -p "${index}" "${work}/index.before"
  stamp_before=$(stat -c %y "${index}")

  # In a session of its own the program has no terminal, and its console is standard error.
  status=0
  (cd "${elsewhere}" &&
    "${run_as_other[@]}" setsid --wait "${link}" </dev/null >"${work}/out" 2>"${work}/console") ||
    status=$?

  [ "${status}" -eq 0 ] || fail "the installed program ended with status ${status}"
  if grep -q "Index File" "${work}/console"; then
    fail "the first run announced an index build:"
    cat "${work}/console" >&2
  fi
  grep -q "QORL" "${work}/console" || fail "no banner on the console: $(cat "${work}/console")"
  cmp -s "${work}/index.before" "${index}" || fail "the run changed QORL.IDX"
  [ "$(stat -c %y "${index}")" = "${stamp_before}" ] || fail "the run changed the mtime of QORL.IDX"
  [ -z "$(ls -A "${elsewhere}")" ] || fail "the run left files in its current directory"

  # Every entry the collection offers, as the program writes it: each line after two blanks with
  # CR LF, from the line after an empty line up to and including the next empty line.
  mkdir "${work}/entries"
  LC_ALL=C tr -d '\r' <"${collection}" | LC_ALL=C awk -v dir="${work}/entries" '
    $0 == "" { if (file != "") { printf "  \r\n" > file; close(file) }
               file = sprintf("%s/%05d", dir, NR); next }
    file != "" { printf "  %s\r\n", $0 > file }
    END { if (file != "") close(file) }'
  matched=""
  for entry in "${work}/entries"/*; do
    if cmp -s "${entry}" "${work}/out"; then
      matched=${entry}
      break
    fi
  done
  if [ -z "${matched}" ]; then
    fail "the output is not one entry of the sample collection:"
    hexdump_of "${work}/out"
  fi
fi

if [ "${failures}" -gt 0 ]; then
  echo "${failures} check(s) failed for the tree at ${prefix}" >&2
  exit 1
fi
if [ ${#run_as_other[@]} -eq 0 ]; then
  echo "SKIP: the layout is right, but the run as another user needs root"
  exit 77
fi
echo "the tree at ${prefix} is complete and its first run as user ${NOBODY} was clean"
