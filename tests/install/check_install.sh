#!/usr/bin/env bash
# Checks an installed tree of the program as its users meet it.
#
#   check_install.sh install BUILD_DIR SOURCE_DIR   installs BUILD_DIR into a fresh prefix, checks
#                                                   it, then uninstalls it
#   check_install.sh deb PREFIX SOURCE_DIR          checks an unpacked Debian package (PREFIX: usr)
#
# The tree must hold lib/qorl/qorl, beside which lie QORL.DAT (the sample collection) and a
# QORL.IDX that lists its empty lines, both with the build's one stamp; a relative link to the
# program (bin/qorl installed by hand, games/qorl in the package); the manual and the licence as
# each layout has them. The program is then run through the link, from another directory, as an
# ordinary user who can write neither there nor in the tree: it must end with status 0, write one
# entry of the collection, announce no index build and leave QORL.IDX as it was. An install by
# hand must then uninstall without a trace.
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
  echo "usage: $0 install BUILD_DIR SOURCE_DIR | deb PREFIX SOURCE_DIR" >&2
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
    build_dir=$(cd "$2" && pwd)
    prefix="${work}/prefix"
    cmake --install "${build_dir}" --prefix "${prefix}" >"${work}/install.log" 2>&1 ||
      { cat "${work}/install.log" >&2; fail "cmake --install failed"; exit 1; }
    link="${prefix}/bin/qorl"
    ;;
  deb)
    prefix=$(cd "$2" && pwd)
    link="${prefix}/games/qorl"
    ;;
  *) usage ;;
esac

pkgdir="${prefix}/lib/qorl"
index="${pkgdir}/QORL.IDX"
docdir="${prefix}/share/doc/qorl"
man6="${prefix}/share/man/man6"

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
[ "$(ls -A "${pkgdir}" | sort | tr '\n' ' ')" = "QORL.DAT QORL.IDX qorl " ] ||
  fail "${pkgdir} holds more or less than the program and its two files: $(ls -A "${pkgdir}")"

# The manual and the licence: as they are in an install by hand; gzipped, and in Debian's
# copyright format with the same licence text, in the package.
same_as() {
  local what=$1 expected=$2 got=$3
  if ! cmp -s "${expected}" "${got}"; then
    fail "${what} is not what the source tree holds:"
    diff -u "${expected}" "${got}" | head -20 >&2 || true
  fi
}
if [ "${mode}" = install ]; then
  [ -e "${prefix}/games" ] && fail "an install by hand has a games directory"
  same_as "share/man/man6/qorl.6" "${source_dir}/man/qorl.6" "${man6}/qorl.6"
  same_as "share/doc/qorl/LICENSE" "${source_dir}/LICENSE" "${docdir}/LICENSE"
else
  [ -e "${prefix}/bin" ] && fail "the package has a bin directory beside games"
  same_as "the manual qorl.6.gz, uncompressed," "${source_dir}/man/qorl.6" \
    <(gzip -dc "${man6}/qorl.6.gz")
  same_as "changelog.Debian.gz, uncompressed," "${source_dir}/cmake/debian/changelog" \
    <(gzip -dc "${docdir}/changelog.Debian.gz")
  copyright="${docdir}/copyright"
  head -1 "${copyright}" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in Debian's machine-readable format"
  grep -qx 'License: MIT' "${copyright}" || fail "the copyright file names no MIT licence"
  # The licence text of LICENSE, as the format writes it: one blank in front, " ." for an
  # empty line.
  sed -n '/^Permission is hereby granted/,$p' "${source_dir}/LICENSE" |
    sed -e 's/^$/./' -e 's/^/ /' >"${work}/licence-text"
  tail -n "$(wc -l <"${work}/licence-text")" "${copyright}" >"${work}/copyright-tail"
  same_as "the copyright file's licence text" "${work}/licence-text" "${work}/copyright-tail"
fi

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
check_mode "$(dirname "${link}")" 755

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

# The program rebuilds an index whose stamp is earlier than the collection's. Both carry the
# build's one stamp, the same on every install of the same sources.
data_mtime=$(stat -c %Y "${pkgdir}/QORL.DAT")
index_mtime=$(stat -c %Y "${index}")
[ "${index_mtime}" -ge "${data_mtime}" ] ||
  fail "QORL.IDX (mtime ${index_mtime}) is older than QORL.DAT (mtime ${data_mtime})"
[ "${index_mtime}" -eq "${data_mtime}" ] ||
  fail "QORL.IDX and QORL.DAT do not carry the same stamp (${index_mtime}, ${data_mtime})"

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

# --- The uninstall of an install by hand ------------------------------------------------------------
if [ "${mode}" = install ]; then
  cmake -P "${build_dir}/uninstall.cmake" >"${work}/uninstall.log" 2>&1 ||
    { cat "${work}/uninstall.log" >&2; fail "the uninstall failed"; }
  left=$(find "${prefix}" ! -type d)
  [ -z "${left}" ] || fail "the uninstall left files behind: ${left}"
  for dir in "${pkgdir}" "${docdir}"; do
    [ ! -e "${dir}" ] || fail "the uninstall left ${dir} in place"
  done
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
