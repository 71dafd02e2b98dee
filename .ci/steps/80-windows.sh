#!/usr/bin/env bash
# Windows: cross-builds a static qorl.exe with mingw-w64, runs the unit tests and the end-to-end
# suites on it under wine (fresh prefixes for this run, one per user), checks that it needs no
# DLL of the toolchain and that its package index matches the native build's, and builds the zip
# (the program stripped, its two files, and a README.txt and LICENSE.txt with CR LF line ends),
# every member stamped with the last commit's time, its index current once unpacked, and the
# same bytes from a second build of a copy of the sources.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh

need_packages cmake g++ make libgtest-dev g++-mingw-w64-x86-64-posix wine wine64 unzip git tmux

export WINEDEBUG=-all
work=$(mktemp -d /tmp/qorl-ci-wine.XXXXXX)
chmod 1777 "${work}"
export QORL_WINE_PREFIXES="${work}/prefixes"
mkdir -p "${QORL_WINE_PREFIXES}/user-0"
chmod 1777 "${QORL_WINE_PREFIXES}"
export WINEPREFIX="${QORL_WINE_PREFIXES}/user-0/prefix"
unprivileged=(setpriv --reuid=65534 --regid=65534 --clear-groups)
console_socket="qorl-wine-console-$$"
pane_socket=""
terminal_runs=0
finish() {
  [ -z "${pane_socket}" ] || tmux -L "${pane_socket}" kill-server 2>/dev/null || true
  WINEPREFIX="${QORL_WINE_PREFIXES}/user-0/prefix" wineserver -k 2>/dev/null || true
  if [ -d "${QORL_WINE_PREFIXES}/user-65534/prefix" ]; then
    "${unprivileged[@]}" env WINEPREFIX="${QORL_WINE_PREFIXES}/user-65534/prefix" \
      wineserver -k 2>/dev/null || true
  fi
  rm -rf "${work}"
}
trap finish EXIT
echo "--- wine prefix"
# One server for the whole run, so that each program under test starts quickly.
wineserver -p 120 || true
wineboot -i >/dev/null 2>&1

echo "--- cross-build"
rm -rf build-windows
cmake --preset windows
cmake --build --preset windows

echo "--- static: only system DLLs"
imports=$(x86_64-w64-mingw32-objdump -p build-windows/qorl.exe | sed -n 's/.*DLL Name: //p' | sort)
echo "${imports}"
if echo "${imports}" | grep -viE '^(kernel32|msvcrt|advapi32|user32|ntdll)\.dll$' >&2; then
  echo "qorl.exe needs a DLL beyond the system's" >&2
  exit 1
fi

echo "--- unit tests under wine"
# A case is run a second time only when it failed: a wine client can lose its server connection
# ("recvmsg: Connection reset by peer") under load, which says nothing about the program.
run_ctest --preset windows --repeat until-pass:2

echo "--- the console screen under wine, in a terminal"
# Without a terminal wine gives the program no console, and the console-screen cases skip; in a
# tmux pane it has one. The attribute, ClrEol and NO_COLOR cases must pass there, not skip.
# in_terminal LOG COMMAND...: runs the command in a fresh tmux pane of 24 rows and WIDTH columns
# (80 unless set), its standard output and error into LOG, or on the pane itself when LOG is "-".
# Each run has a server of its own (pane_socket), so that a new one never meets the last one
# still going away.
in_terminal() {
  local log=$1 redirect=""
  shift
  [ "${log}" = - ] || redirect=" >$(printf '%q' "${log}") 2>&1"
  [ -z "${pane_socket}" ] || tmux -L "${pane_socket}" kill-server 2>/dev/null || true
  terminal_runs=$((terminal_runs + 1))
  pane_socket="${console_socket}-${terminal_runs}"
  tmux -L "${pane_socket}" -f /dev/null new-session -d -x "${WIDTH:-80}" -y 24 -s console \
    "$(printf '%q ' "$@")${redirect}; tmux -L ${pane_socket} wait-for -S ran; exec cat"
  timeout 120 tmux -L "${pane_socket}" wait-for ran
}
in_terminal "${work}/console.log" build-windows/tests/wine/qorl-wine.sh \
  "${PWD}/build-windows/tests/unit/qorl_unit_tests.exe" --gtest_filter='WinConsoleScreen.*'
cat "${work}/console.log"
for case in WinConsoleScreen.AttributeAroundEachWriteAndTheCursorInTheWindow \
  WinConsoleScreen.ClrEolBlanksTheRestOfTheRow WinConsoleScreen.NoColorSetsNoAttribute; do
  grep -q "^\[       OK \] ${case} " "${work}/console.log" || {
    echo "${case} did not pass on a console under wine" >&2
    exit 1
  }
done
# The whole program on that console: coloured, or with NO_COLOR no attribute at all; and the
# index message cleared once the index is built, the entry on its row, at 80 columns. At 22 it
# fills its row, leaving no room behind it for a break's echo: it stands whole, on its row, and
# the entry starts below it, after the empty row that the console's wrap and the line end leave.
mkdir -p "${work}/console"
cp build-windows/qorl.exe "${work}/console/"
title=""
for WIDTH in 80 22; do
  for no_color in "" 1; do
    rm -f "${work}/console/"[Qq][Oo][Rr][Ll].[Ii][Dd][Xx]
    printf 'x\r\n\r\nThe entry\r\n' >"${work}/console/QORL.DAT"
    in_terminal - env -C "${work}/console" NO_COLOR="${no_color}" WINEPREFIX="${WINEPREFIX}" \
      wine ./qorl.exe
    screen=$(tmux -L "${pane_socket}" capture-pane -p -e -t console)
    printf '%s\n' "${screen}" | head -8
    if [ -n "${no_color}" ] && grep -q $'\e\\[' <<<"${screen}"; then
      echo "NO_COLOR=1: the console under wine shows attributes" >&2
      exit 1
    fi
    if [ -z "${no_color}" ] && ! grep -q $'\e\\[' <<<"${screen}"; then
      echo "no colour on the console under wine without NO_COLOR: the check above proves nothing" >&2
      exit 1
    fi
    rows=$(tmux -L "${pane_socket}" capture-pane -p -t console)
    [ -n "${title}" ] || title=$(sed -n 1p <<<"${rows}" | sed 's/ *$//')
    # The entry on the row after the banner's: its title, then its line of 25 blanks.
    entry_row=$(((${#title} + WIDTH - 1) / WIDTH + (25 + WIDTH - 1) / WIDTH + 1))
    message=""
    if [ "${WIDTH}" -eq 22 ]; then
      message="Building Index File..."
      [ "$(sed -n "${entry_row}p" <<<"${rows}")" = "${message}" ] || message=missing
      # A console wraps as soon as the last column fills: the line end leaves an empty row.
      entry_row=$((entry_row + 2))
    fi
    if [ "$(grep -c "Index File" <<<"${rows}")" -ne "$([ -n "${message}" ] && echo 1 || echo 0)" ] ||
      [ "${message}" = missing ] || [ "$(sed -n "${entry_row}p" <<<"${rows}")" != "  The entry" ]; then
      echo "the index message is not as it should be on the console under wine at ${WIDTH} columns:" >&2
      printf '%s\n' "${rows}" >&2
      exit 1
    fi
  done
done
# A UTF-8 collection and a code page 437 one show the same characters on the console, through
# standard output and through CON; into a file each keeps its exact bytes.
WIDTH=80
for data in 'caf\xc3\xa9 \xe2\x95\x94\xe2\x95\x90\xe2\x95\x97' 'caf\x82 \xc9\xcd\xbb'; do
  for output in "" CON; do
    rm -f "${work}/console/"[Qq][Oo][Rr][Ll].[Ii][Dd][Xx]
    printf "x\r\n\r\n${data}\r\n" >"${work}/console/QORL.DAT"
    in_terminal - env -C "${work}/console" WINEPREFIX="${WINEPREFIX}" wine ./qorl.exe ${output:+"${output}" /S head}
    rows=$(tmux -L "${pane_socket}" capture-pane -p -t console)
    if ! grep -qx '  café ╔═╗' <<<"${rows}"; then
      echo "the entry ${data} through ${output:-standard output} does not show as café ╔═╗ on the console under wine:" >&2
      printf '%s\n' "${rows}" >&2
      exit 1
    fi
  done
  (cd "${work}/console" && setsid --wait wine ./qorl.exe </dev/null >out.txt 2>/dev/null)
  if ! printf "  ${data}\r\n" | cmp -s - "${work}/console/out.txt"; then
    echo "the entry ${data} into a file under wine is not its exact bytes:" >&2
    od -c "${work}/console/out.txt" >&2
    exit 1
  fi
done
echo "UTF-8 and code page 437 collections show as characters on the console, exact bytes in a file"
# A build that waits for its build file, held by another program for 3 s (hold-file.exe): the
# message stands whole while it waits, the cursor behind it; then it is cleared and the entry
# starts on its row. A Ctrl-C while it waits ends the run with status 255, the message whole on
# its row and "^C" on a row of its own below it (behind the message only the terminal's own echo
# of the key, which wine's console leaves to the Unix terminal).
mkdir -p "${work}/held"
cp build-windows/qorl.exe build-windows/tests/wine/hold-file.exe "${work}/held/"
for break_key in "" C-c; do
  rm -f "${work}/held/"[Qq][Oo][Rr][Ll].[Ii][Dd][Xx]* "${work}/held/held.txt"
  printf 'x\r\n\r\nThe entry\r\n' >"${work}/held/QORL.DAT"
  (cd "${work}/held" && exec setsid wine ./hold-file.exe QORL.IDX.new 3 </dev/null >held.txt 2>&1) &
  holder=$!
  for _ in $(seq 1 100); do
    grep -q held "${work}/held/held.txt" 2>/dev/null && break
    sleep 0.1
  done
  [ -z "${pane_socket}" ] || tmux -L "${pane_socket}" kill-server 2>/dev/null || true
  terminal_runs=$((terminal_runs + 1))
  pane_socket="${console_socket}-${terminal_runs}"
  tmux -L "${pane_socket}" -f /dev/null new-session -d -x 80 -y 24 -s console \
    "env -C $(printf '%q' "${work}/held") WINEPREFIX=$(printf '%q' "${WINEPREFIX}") wine ./qorl.exe; echo \$? >$(printf '%q' "${work}/held/status"); tmux -L ${pane_socket} wait-for -S ran; exec cat"
  for _ in $(seq 1 200); do
    tmux -L "${pane_socket}" capture-pane -p -t console | grep -q "^Building Index File...$" && break
    sleep 0.05
  done
  waiting=$(tmux -L "${pane_socket}" capture-pane -p -t console)
  [ -z "${break_key}" ] || { sleep 0.3; tmux -L "${pane_socket}" send-keys -t console "${break_key}"; }
  timeout 60 tmux -L "${pane_socket}" wait-for ran
  wait "${holder}" || true
  rows=$(tmux -L "${pane_socket}" capture-pane -p -t console)
  status=$(cat "${work}/held/status")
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
tmux -L "${pane_socket}" kill-server 2>/dev/null || true

echo "--- file permissions under wine, as an unprivileged user"
mkdir -p "${work}/foreign"
printf 'an index of another user\r\n' >"${work}/foreign/QORL.IDX"
chmod 755 "${work}/foreign"
chmod 644 "${work}/foreign/QORL.IDX"
"${unprivileged[@]}" env "QORL_TEST_UNWRITABLE=Z:${work//\//\\}\\foreign\\QORL.IDX" \
  build-windows/tests/wine/qorl-wine.sh "${PWD}/build-windows/tests/unit/qorl_unit_tests.exe" \
  --gtest_filter='WinFiles*' 2>&1 | tee "${work}/unprivileged.log"
# Both permission cases must have run, not skipped.
for case in WinFiles.TheReadOnlyAttributeRefusesReadingAndWriting \
  WinFilesShared.AFileOnlyPermissionsKeepFromUsOpensForReading; do
  grep -q "^\[       OK \] ${case} " "${work}/unprivileged.log" || {
    echo "${case} did not pass as the unprivileged user" >&2
    exit 1
  }
done

echo "--- end-to-end suites on qorl.exe under wine"
cmake --preset ci >/dev/null
cmake --build --preset ci --target qorl qorl_e2e_tests
QORL_E2E_BINARY="${PWD}/build-windows/qorl.exe" \
  QORL_E2E_LAUNCHER="${PWD}/build-windows/tests/wine/qorl-wine.sh" QORL_E2E_TIMEOUT=30 \
  run_ctest --test-dir build-ci/tests/e2e -j 4 --repeat until-pass:2

echo "--- Ctrl-C under wine: status 255, the echo on the Console, nothing more"
# One long entry into a pipe that nobody reads: the run waits in a write until the break.
mkdir -p "${work}/break"
cp build-windows/qorl.exe "${work}/break/"
{
  printf '\r\n'
  for i in $(seq 1 2000); do printf 'entry line %04d %0180d\r\n' "${i}" 0; done
} >"${work}/break/QORL.DAT"
mkfifo "${work}/break/pipe"
exec 7<>"${work}/break/pipe"
(cd "${work}/break" && exec setsid wine ./qorl.exe >&7 2>console.txt) &
runner=$!
for _ in $(seq 1 100); do
  grep -q "Building Index File" "${work}/break/console.txt" 2>/dev/null && break
  sleep 0.1
done
sleep 1
kill -INT "${runner}"
status=0
wait "${runner}" || status=$?
exec 7>&-
echoed=$(tail -c 4 "${work}/break/console.txt" | od -An -tx1 | tr -d ' \n')
[ "${status}" -eq 255 ] && [ "${echoed}" = 5e430d0a ] || {
  echo "Ctrl-C ended the run with status ${status}, the Console ending in ${echoed}" >&2
  exit 1
}

echo "--- the package index is the native build's"
mkdir -p "${work}/native"
cp build-ci/qorl data/QORL.DAT "${work}/native/"
"${work}/native/qorl" >/dev/null 2>&1
cmp "${work}/native/"[Qq][Oo][Rr][Ll].[Ii][Dd][Xx] build-windows/install-files/QORL.IDX >&2

echo "--- zip"
(cd build-windows && cpack -G ZIP)
zip=build-windows/qorl-1.0.0-windows-x86_64.zip
# The members in byte order of their names, whatever order the file system listed them in.
listing=$(unzip -Z1 "${zip}")
echo "${listing}"
if [ "${listing}" != "$(echo "${listing}" | LC_ALL=C sort)" ]; then
  echo "the zip's members are not in byte order of their names" >&2
  exit 1
fi
expected=$(printf '%s\n' qorl-1.0.0-windows-x86_64/{LICENSE.txt,QORL.DAT,QORL.IDX,README.txt,qorl.exe})
if [ "${listing}" != "${expected}" ]; then
  echo "The zip holds:" >&2
  echo "${listing}" >&2
  echo "and not:" >&2
  echo "${expected}" >&2
  exit 1
fi
# The texts for Windows users: every line ends in CR LF, and there is text.
for text in README.txt LICENSE.txt; do
  unzip -p "${zip}" "qorl-1.0.0-windows-x86_64/${text}" >"${work}/${text}"
  lines=$(wc -l <"${work}/${text}")
  crlf=$(grep -c $'\r$' "${work}/${text}" || true)
  if [ "${lines}" -lt 10 ] || [ "${crlf}" -ne "${lines}" ] || [ -n "$(tail -c 1 "${work}/${text}" | tr -d '\n')" ]; then
    echo "${text} in the zip: ${lines} lines, ${crlf} of them ending in CR LF" >&2
    exit 1
  fi
done
echo "${zip}: README.txt and LICENSE.txt with CR LF line ends"

echo "--- the zip unpacked: stripped, stamped, its index current"
mkdir -m 755 "${work}/unpacked"
unzip -q "${zip}" -d "${work}/unpacked"
unpacked="${work}/unpacked/qorl-1.0.0-windows-x86_64"
sections=$(x86_64-w64-mingw32-objdump -h "${unpacked}/qorl.exe" | awk '$2 ~ /^\./ { print $2 }')
if echo "${sections}" | grep '^\.debug' >&2 ||
  [ -n "$(x86_64-w64-mingw32-nm "${unpacked}/qorl.exe" 2>/dev/null)" ]; then
  echo "qorl.exe in the zip is not stripped: it has the debug sections above, or symbols" >&2
  exit 1
fi
echo "qorl.exe: $(stat -c %s "${unpacked}/qorl.exe") bytes, no symbols, no debug sections"
# Every member carries the build's stamp, which in a git checkout is the last commit's time.
stamp=$(sed -n 's/^set(CPACK_QORL_SOURCE_DATE_EPOCH "\([0-9]*\)")$/\1/p' build-windows/CPackConfig.cmake)
[ "${stamp}" = "$(git log -1 --format=%ct)" ] || {
  echo "the zip's stamp ${stamp} is not the last commit's time $(git log -1 --format=%ct)" >&2
  exit 1
}
for member in "${unpacked}"/*; do
  [ "$(stat -c %Y "${member}")" = "${stamp}" ] || {
    echo "$(basename "${member}") in the zip has mtime $(stat -c %Y "${member}"), not ${stamp}" >&2
    exit 1
  }
done
# Unpacked, the index is current: a run builds none and writes nothing there.
(cd "${unpacked}" && ls -A) >"${work}/unpacked.before"
status=0
(cd "${unpacked}" && setsid --wait wine ./qorl.exe </dev/null >"${work}/unpacked.out" \
  2>"${work}/unpacked.console") || status=$?
if [ "${status}" -ne 0 ] || grep -q "Index File" "${work}/unpacked.console" ||
  [ ! -s "${work}/unpacked.out" ] || ! (cd "${unpacked}" && ls -A | cmp -s - "${work}/unpacked.before"); then
  echo "qorl.exe unpacked from the zip: status ${status}, console:" >&2
  cat "${work}/unpacked.console" >&2
  exit 1
fi
echo "unpacked: every member stamped ${stamp}, the last commit's time; the first run builds no index"

echo "--- the zip of a second build, from a copy of the sources, by an ordinary user"
# The files of the working tree copied afresh (new mtimes) into another directory, built later
# by user 65534 (not root: the zip must not carry its builder's uid and gid) under another umask
# and time zone, with the same stamp: the zip must be the same bytes.
second="${work}/second/qorl"
mkdir -p "${second}"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do
    if [ -e "${file}" ] || [ -L "${file}" ]; then printf '%s\0' "${file}"; fi
  done |
  tar --null -T - -cf - | tar -xf - -C "${second}"
chown -R 65534:65534 "${work}/second"
sleep 2
(umask 077 && cd "${work}/second" &&
  "${unprivileged[@]}" env HOME="${work}/second" SOURCE_DATE_EPOCH="${stamp}" TZ=Pacific/Kiritimati \
    WINEPREFIX="${QORL_WINE_PREFIXES}/user-65534/prefix" sh -c '
    mkdir -p "${WINEPREFIX%/prefix}" &&
    cmake -S qorl -B build --toolchain "${PWD}/qorl/cmake/mingw-w64.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQORL_TESTS=OFF -DQORL_WERROR=ON &&
    cmake --build build -j 4 &&
    cd build && cpack -G ZIP') >"${work}/second.log" 2>&1 ||
  { cat "${work}/second.log" >&2; echo "the second build of the zip failed" >&2; exit 1; }
if ! cmp "${zip}" "${work}/second/build/qorl-1.0.0-windows-x86_64.zip" >&2; then
  echo "the two builds' zips differ:" >&2
  diff <(unzip -Z -v "${zip}") <(unzip -Z -v "${work}/second/build/qorl-1.0.0-windows-x86_64.zip") \
    | head -40 >&2 || true
  exit 1
fi
echo "${zip}: the same bytes from both builds ($(sha256sum <"${zip}" | cut -c1-16)...)"
