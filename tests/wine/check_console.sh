#!/usr/bin/env bash
# Checks qorl.exe on a console under wine, in a tmux pane: without a terminal wine gives a
# program no console, and the console-screen cases would skip.
#
#   check_console.sh BUILD_DIR        (the windows preset's build directory)
#
# The unit tests' console-screen cases must pass there, not skip. The whole program on that
# console: coloured, or with NO_COLOR no attribute at all; the index message cleared once the
# index is built, the entry on its row, at 80 columns; at 22 the message fills its row, leaving
# no room behind it for a break's echo: it stands whole, on its row, and the entry starts below
# it, after the empty row that the console's wrap and the line end leave. A UTF-8 collection and
# a code page 437 one show the same characters on the console, through standard output and
# through CON; into a file each keeps its exact bytes. A build that waits for its build file, held
# by another program for 3 s (hold-file.exe): the message stands whole while it waits, the cursor
# behind it; then it is cleared and the entry starts on its row. A Ctrl-C while it waits ends the
# run with status 255, the message whole on its row and "^C" on a row of its own below it (behind
# the message only the terminal's own echo of the key, which wine's console leaves to the Unix
# terminal).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)

make_work console

in_terminal "${work}/console.log" "${build}/tests/wine/qorl-wine.sh" \
  "${build}/tests/unit/qorl_unit_tests.exe" --gtest_filter='WinConsoleScreen.*'
cat "${work}/console.log"
for case in WinConsoleScreen.AttributeAroundEachWriteAndTheCursorInTheWindow \
  WinConsoleScreen.ClrEolBlanksTheRestOfTheRow WinConsoleScreen.NoColorSetsNoAttribute; do
  grep -q "^\[       OK \] ${case} " "${work}/console.log" ||
    fail "${case} did not pass on a console under wine"
done

program="${work}/program"
mkdir -p "${program}"
cp "${build}/qorl.exe" "${program}/"
title=""
for WIDTH in 80 22; do
  for no_color in "" 1; do
    rm -f "${program}/"[Qq][Oo][Rr][Ll].[Ii][Dd][Xx]
    printf 'x\r\n\r\nThe entry\r\n' >"${program}/QORL.DAT"
    in_terminal - env -C "${program}" NO_COLOR="${no_color}" WINEPREFIX="${WINEPREFIX}" \
      wine ./qorl.exe
    shown=$(pane_rows_coloured)
    printf '%s\n' "${shown}" | head -8
    if [ -n "${no_color}" ] && grep -q $'\e\\[' <<<"${shown}"; then
      fail "NO_COLOR=1: the console under wine shows attributes"
    fi
    if [ -z "${no_color}" ] && ! grep -q $'\e\\[' <<<"${shown}"; then
      fail "no colour on the console under wine without NO_COLOR: the check above proves nothing"
    fi
    rows=$(pane_rows)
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

WIDTH=80
for data in 'caf\xc3\xa9 \xe2\x95\x94\xe2\x95\x90\xe2\x95\x97' 'caf\x82 \xc9\xcd\xbb'; do
  for output in "" CON; do
    rm -f "${program}/"[Qq][Oo][Rr][Ll].[Ii][Dd][Xx]
    # shellcheck disable=SC2059 # the collection's bytes are written as printf escapes
    printf "x\r\n\r\n${data}\r\n" >"${program}/QORL.DAT"
    in_terminal - env -C "${program}" WINEPREFIX="${WINEPREFIX}" wine ./qorl.exe ${output:+"${output}" /S head}
    rows=$(pane_rows)
    if ! grep -qx '  café ╔═╗' <<<"${rows}"; then
      echo "the entry ${data} through ${output:-standard output} does not show as café ╔═╗ on the console under wine:" >&2
      printf '%s\n' "${rows}" >&2
      exit 1
    fi
  done
  (cd "${program}" && setsid --wait wine ./qorl.exe </dev/null >out.txt 2>/dev/null)
  # shellcheck disable=SC2059
  if ! printf "  ${data}\r\n" | cmp -s - "${program}/out.txt"; then
    echo "the entry ${data} into a file under wine is not its exact bytes:" >&2
    od -c "${program}/out.txt" >&2
    exit 1
  fi
done
echo "UTF-8 and code page 437 collections show as characters on the console, exact bytes in a file"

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
