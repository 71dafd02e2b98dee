#!/usr/bin/env bash
# The program in a real terminal: a private tmux server (its own socket), one window per case,
# 80x24 unless the case names another width, the program started directly in the window. Each
# case's command ends by writing its exit status, printing END at the cursor and signalling a tmux
# channel; the test waits on the channel (or polls capture-pane) and reads the screen back, with
# and without the SGR attributes. After every case no row of the screen may hold a piece of an
# index message beside other text (check_message_pieces).
#
# Usage: terminal_test.sh PATH-TO-QORL
set -u

PROGRAM=$(readlink -f "${1:?the program to test}")
if ! command -v tmux >/dev/null; then
  echo "FAIL: tmux is not installed (.ci/run installs it)"
  exit 1
fi

WORK=$(mktemp -d)
SOCKET="qorl-terminal-$$"
T=(tmux -L "$SOCKET" -f /dev/null)
cleanup() {
  "${T[@]}" kill-server 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
unset NO_COLOR TMUX

DATA=$'Intro\r\n\r\nOne a\r\nOne b\r\n\r\nTwo\r\n'
ENTRY_A=$'  One a\r\n  One b\r\n  \r\n'
ENTRY_B=$'  Two\r\n'
BUILDING="Building Index File..."
REBUILDING="Rebuilding Index File..."
BLANKS25="                         "
ESC=$'\e'

failures=0
CASE=""
WIDTH=80
BEHIND=""  # what a case lets others write behind the message on its row
fail() {
  echo "FAIL [$CASE]: $*"
  failures=$((failures + 1))
}
pass_or_dump() {
  check_message_pieces
  if [ "$1" -ne "$failures" ]; then
    echo "---- screen of $CASE:"
    "${T[@]}" capture-pane -p -N -t "$SESSION:$CASE" | cat -A
    echo "----"
  else
    echo "ok   [$CASE]"
  fi
}

# The title line, read from a run without a terminal and without data.
TITLE=$(cd "$WORK" && cp "$PROGRAM" ./qorl && setsid -w ./qorl 2>&1 >/dev/null </dev/null |
  head -n 1 | tr -d '\r')
rm -f "$WORK/qorl"
[ -n "$TITLE" ] || { echo "FAIL: no title line from the program"; exit 1; }

"${T[@]}" new-session -d -x 80 -y 24 -s main 'cat >/dev/null'

# new_case NAME [WIDTH]: a directory with the program and QORL.DAT; CASE names it, and its window
# is WIDTH columns wide (80 by default), in a session of that width. ./slow runs the program with
# every fsync held for 2 s, so that others can write to the terminal while the index is built.
new_case() {
  CASE=$1
  WIDTH=${2:-80}
  BEHIND=""
  SESSION=main
  if [ "$WIDTH" -ne 80 ]; then
    SESSION="w$WIDTH"
    "${T[@]}" has-session -t "$SESSION" 2>/dev/null ||
      "${T[@]}" new-session -d -x "$WIDTH" -y 24 -s "$SESSION" 'cat >/dev/null'
  fi
  mkdir -p "$WORK/$CASE"
  cp "$PROGRAM" "$WORK/$CASE/qorl"
  printf '%s' "$DATA" >"$WORK/$CASE/QORL.DAT"
  printf '#!/bin/sh\nexec strace -o /dev/null -e trace=fsync -e inject=fsync:delay_enter=2000000 ./qorl "$@"\n' \
    >"$WORK/$CASE/slow"
  chmod +x "$WORK/$CASE/slow"
}

# start COMMAND: runs it in a new window in the case's directory.
start() {
  "${T[@]}" new-window -d -t "$SESSION:" -n "$CASE" -c "$WORK/$CASE" \
    "$1; echo \$? > status; printf END; tmux -L $SOCKET wait-for -S $CASE; exec cat >/dev/null"
  local size
  size=$("${T[@]}" display -p -t "$SESSION:$CASE" '#{pane_width}x#{pane_height}')
  [ "$size" = "${WIDTH}x24" ] || fail "window is $size, not ${WIDTH}x24"
}

finish() {
  timeout 10 "${T[@]}" wait-for "$CASE" || fail "the run did not end within 10 s"
  STATUS=$(cat "$WORK/$CASE/status" 2>/dev/null)
}

# row N: the text of screen row N (from 0), trailing written blanks kept.
row() { "${T[@]}" capture-pane -p -N -t "$SESSION:$CASE" -S "$1" -E "$1"; }
# row_sgr N: the same row alone with its SGR sequences; a row in default attributes has none.
row_sgr() { "${T[@]}" capture-pane -p -e -N -t "$SESSION:$CASE" -S "$1" -E "$1"; }
screen() { "${T[@]}" capture-pane -p -N -t "$SESSION:$CASE"; }

trimmed() {
  local text=$1
  printf '%s' "${text%"${text##*[! ]}"}"
}

# No row of the screen holds a piece of an index message beside other text, nor a piece of one
# alone, unless the whole message stands there, each of its rows as the window's width cuts it.
check_message_pieces() {
  local rows=() whole=() message chunks k i n all t part
  mapfile -t rows < <(screen)
  for ((i = 0; i < ${#rows[@]}; i++)); do rows[i]=$(trimmed "${rows[i]}"); done
  # The rows where a whole message stands are left out of the search.
  for message in "$BUILDING" "$REBUILDING"; do
    chunks=()
    for ((k = 0; k * WIDTH < ${#message}; k++)); do chunks+=("${message:k*WIDTH:WIDTH}"); done
    n=${#chunks[@]}
    for ((i = 0; i + n <= ${#rows[@]}; i++)); do
      all=1
      for ((k = 0; k < n; k++)); do [ "${rows[i + k]}" = "${chunks[k]}" ] || all=0; done
      # What others wrote while the index was built may follow a message of one row on its row.
      if [ "$n" -eq 1 ] && [ -n "$BEHIND" ] && [[ ${rows[i]} == "${chunks[0]}$BEHIND" ]]; then
        all=1
      fi
      if [ "$all" -eq 1 ]; then
        for ((k = 0; k < n; k++)); do whole[i + k]=1; done
      fi
    done
  done
  for ((i = 0; i < ${#rows[@]}; i++)); do
    [ -n "${whole[i]-}" ] && continue
    t=${rows[i]}
    for message in "$BUILDING" "$REBUILDING"; do
      for ((k = 0; k * WIDTH < ${#message}; k++)); do
        part=${message:k*WIDTH:WIDTH}
        if [ "$t" = "$part" ]; then
          fail "row $i holds a piece of \"$message\" alone: $(printf '%q' "$t")"
          continue 3
        fi
      done
      for ((k = 0; k + 4 <= ${#message}; k++)); do
        part=${message:k:4}
        if [[ $t == *"$part"* ]]; then
          fail "row $i holds a piece of \"$message\": $(printf '%q' "$t")"
          continue 3
        fi
      done
    done
  done
}

expect_eq() { # what expected actual
  [ "$2" = "$3" ] || fail "$1: expected $(printf '%q' "$2"), got $(printf '%q' "$3")"
}

# The SGR parameters in front of the row's text, one per line.
leading_sgr() {
  local text=$1
  while [[ $text =~ ^$ESC\[([0-9\;]*)m(.*)$ ]]; do
    tr ';' '\n' <<<"${BASH_REMATCH[1]}"
    text=${BASH_REMATCH[2]}
  done
}
has_param() { grep -qx "$2" <<<"$1"; }

# The banner: title in bold (bright) with the given foreground on black, then 25 blanks.
check_banner() { # foreground
  local sgr params
  sgr=$(row_sgr 0)
  params=$(leading_sgr "$sgr")
  has_param "$params" 1 || fail "title not bright: $(printf '%q' "$sgr")"
  has_param "$params" "$1" || fail "title foreground not $1: $(printf '%q' "$sgr")"
  has_param "$params" 40 || fail "title background not black: $(printf '%q' "$sgr")"
  expect_eq "title" "$TITLE" "$(row 0)"
  expect_eq "second banner line" "$BLANKS25" "$(row 1)"
}

# The first line of an entry without its line end.
first_line() { printf '%s' "${1%%$'\r\n'*}"; }
lines_of() { printf '%s' "$1" | tr -d '\r'; }

# --- A colour terminal, first run: yellow banner, the message cleared once the index is built,
# the entry from its row on. Both entries' first lines are shorter than the message.
new_case colour_first_run
before=$failures
start "./qorl"
finish
expect_eq "status" 0 "$STATUS"
check_banner 33
screen_rows=$(screen)
matched=""
for entry in "$ENTRY_A" "$ENTRY_B"; do
  first=$(first_line "$entry")
  if [ "$(trimmed "$(row 2)")" = "$first" ]; then matched=$entry; fi
done
if [ -z "$matched" ]; then
  fail "row 2 is not an entry's first line alone: $(printf '%q' "$(row 2)")"
else
  # The entry's lines from row 2 on, then END at column 1 in default attributes.
  n=2
  while IFS= read -r line; do
    if [ "$n" -gt 2 ]; then
      expect_eq "entry row $n" "$line" "$(row "$n")"
      expect_eq "entry row $n in default attributes" "$line" "$(row_sgr "$n")"
    fi
    n=$((n + 1))
  done < <(lines_of "$matched")
  expect_eq "END after the run, attributes reset" "END" "$(row_sgr "$n")"
fi
[ "$(grep -c . <<<"$screen_rows")" -ge 4 ] || fail "screen too short"
pass_or_dump "$before"

# --- NO_COLOR: no colour at all, every cell in default attributes; the message still cleared.
new_case no_color
before=$failures
start "NO_COLOR=1 ./qorl > out.txt"
finish
expect_eq "status" 0 "$STATUS"
expect_eq "title" "$TITLE" "$(row 0)"
expect_eq "title without attributes" "$TITLE" "$(row_sgr 0)"
expect_eq "second banner line" "$BLANKS25" "$(row 1)"
expect_eq "the message's row cleared, END at its start" "END" "$(trimmed "$(row 2)")"
if "${T[@]}" capture-pane -p -e -t "$SESSION:$CASE" | grep -q "$ESC"; then
  fail "colour with NO_COLOR set"
fi
pass_or_dump "$before"

# --- TERM=dumb: no escape sequence at all, so every cell has default attributes, and no cursor
# move: the message stays whole, the entry below it.
new_case term_dumb
before=$failures
start "TERM=dumb ./qorl"
finish
expect_eq "status" 0 "$STATUS"
expect_eq "title" "$TITLE" "$(row 0)"
expect_eq "title without attributes" "$TITLE" "$(row_sgr 0)"
expect_eq "second banner line" "$BLANKS25" "$(row 1)"
expect_eq "the message, whole" "$BUILDING" "$(trimmed "$(row 2)")"
first=$(trimmed "$(row 3)")
[ "$first" = "$(first_line "$ENTRY_A")" ] || [ "$first" = "$(first_line "$ENTRY_B")" ] ||
  fail "row 3 is not an entry's first line: $(printf '%q' "$first")"
if "${T[@]}" capture-pane -p -e -t "$SESSION:$CASE" | grep -q "$ESC"; then
  fail "escape sequences on a dumb terminal"
fi
pass_or_dump "$before"

# --- An early end (no QORL.DAT, status 3): the message, then the attributes reset.
new_case early_end
rm "$WORK/$CASE/QORL.DAT"
before=$failures
start "./qorl"
finish
expect_eq "status" 3 "$STATUS"
check_banner 33
expect_eq "message" "QORL.DAT is not in the same directory as QORL.EXE!" "$(row 2)"
expect_eq "END after the run, attributes reset" "END" "$(row_sgr 3)"
pass_or_dump "$before"

# --- Standard output to a file: the banner stays on the screen, the entry goes to the file, and
# the message's row is cleared with the cursor left at its start, for the shell's prompt.
new_case redirected
before=$failures
start "./qorl > out.txt"
finish
expect_eq "status" 0 "$STATUS"
check_banner 33
expect_eq "the message's row cleared, END at its start" "END" "$(trimmed "$(row 2)")"
sgr=$(row_sgr 2)
[[ $sgr == END* ]] || fail "END not in default attributes: $(printf '%q' "$sgr")"
out=$(cat "$WORK/$CASE/out.txt"; printf x)
out=${out%x}
[ "$out" = "$ENTRY_A" ] || [ "$out" = "$ENTRY_B" ] || fail "out.txt: $(printf '%q' "$out")"
if screen | grep -q "One\|Two"; then fail "the entry shows on the screen"; fi
pass_or_dump "$before"

# --- Started on the bottom row: the screen scrolls with every line, and the cursor ends at the
# start of the row just above the bottom, where the message stood.
new_case bottom_row
before=$failures
start "seq 30; ./qorl > out.txt"
finish
expect_eq "status" 0 "$STATUS"
expect_eq "title" "$TITLE" "$(row 20)"
expect_eq "second banner line" "$BLANKS25" "$(row 21)"
expect_eq "the message's row cleared, END at its start" "END" "$(trimmed "$(row 22)")"
expect_eq "the bottom row, empty" "" "$(row 23)"
pass_or_dump "$before"

# --- Ctrl-C while the run reads a QORL.DAT that is a FIFO the shell holds open and writes
# nothing to: the open never waits, the build does, with its message standing.
new_case ctrl_c
rm "$WORK/$CASE/QORL.DAT"
mkfifo "$WORK/$CASE/QORL.DAT"
before=$failures
start "trap true INT; exec 3<>QORL.DAT; ./qorl"
for _ in $(seq 200); do
  [ "$(row 2)" = "$BUILDING" ] && break
  sleep 0.05
done
expect_eq "the message before the break" "$BUILDING" "$(row 2)"
"${T[@]}" send-keys -t "$SESSION:$CASE" C-c
finish
expect_eq "status" 255 "$STATUS"
carets=$(screen | grep -o '\^C' | wc -l)
expect_eq "number of ^C on the screen" 1 "$carets"
expect_eq "break echo row" "^C" "$(row 3)"
expect_eq "END after the break, attributes reset" "END" "$(row_sgr 4)"
pass_or_dump "$before"

# --- At 80, at 20 columns (where the message wraps onto a second row) and at 22 (which it fills
# exactly, leaving no room for a break's echo behind it): the entry on the terminal after a first
# line shorter than the message, the entry into a file, and a named output file. At 80 the
# message's row is cleared and the entry or END starts on it; at 20 and 22 the message cannot
# keep to its row, so it stands whole and the entry or END starts on the row below it.
for width in 80 20 22; do
  for how in terminal redirected named; do
    new_case "${how}_at_$width" "$width"
    before=$failures
    case $how in
      terminal) start "./qorl" ;;
      redirected) start "./qorl > out.txt" ;;
      named) start "./qorl out.txt /S head" ;;
    esac
    finish
    expect_eq "status" 0 "$STATUS"
    mapfile -t rows < <(screen)
    # The banner's rows at this width: the title, then 25 blanks.
    banner_rows=$(((${#TITLE} + width - 1) / width + (25 + width - 1) / width))
    start_row=$banner_rows
    if [ "$width" -lt $((${#BUILDING} + 3)) ]; then
      for ((k = 0; k * width < ${#BUILDING}; k++)); do
        expect_eq "the message's row $k" "${BUILDING:k*width:width}" \
          "$(trimmed "${rows[banner_rows + k]-}")"
      done
      start_row=$((banner_rows + k))
    fi
    if [ "$how" = terminal ]; then
      first=$(trimmed "${rows[start_row]-}")
      [ "$first" = "$(first_line "$ENTRY_A")" ] || [ "$first" = "$(first_line "$ENTRY_B")" ] ||
        fail "row $start_row does not start the entry: $(printf '%q' "$first")"
    else
      expect_eq "END where the entry would start" "END" "$(trimmed "${rows[start_row]-}")"
      for ((r = start_row + 1; r < ${#rows[@]}; r++)); do
        expect_eq "row $r below END" "" "$(trimmed "${rows[r]}")"
      done
    fi
    pass_or_dump "$before"
  done
done

# --- Ctrl-C while the index is built, at 80 and at 20 columns: QORL.DAT is a FIFO that the shell
# holds open, so the build waits for more lines. The message stays whole, and the terminal's
# echo of the key stands on the row below it.
for width in 80 20; do
  new_case "ctrl_c_during_the_message_at_$width" "$width"
  rm "$WORK/$CASE/QORL.DAT"
  mkfifo "$WORK/$CASE/QORL.DAT"
  before=$failures
  start "trap true INT; exec 3<>QORL.DAT; printf 'Line\\r\\n' >&3; ./qorl"
  message_rows=$(((${#BUILDING} + width - 1) / width))
  banner_rows=$(((${#TITLE} + width - 1) / width + (25 + width - 1) / width))
  last_message_row=$((banner_rows + message_rows - 1))
  for _ in $(seq 200); do
    [ "$(trimmed "$(row "$last_message_row")")" = "${BUILDING:(message_rows-1)*width}" ] && break
    sleep 0.05
  done
  sleep 0.2
  "${T[@]}" send-keys -t "$SESSION:$CASE" C-c
  finish
  expect_eq "status" 255 "$STATUS"
  expect_eq "number of ^C on the screen" 1 "$(screen | grep -o '\^C' | wc -l)"
  expect_eq "the message's first row" "${BUILDING:0:width}" "$(trimmed "$(row "$banner_rows")")"
  expect_eq "the break echo on a row of its own" "^C" "$(trimmed "$(row $((last_message_row + 1)))")"
  pass_or_dump "$before"
done

# --- Others on the screen while the index is built (./slow holds the build for 2 s). Whatever they
# write, no row with anything but the message on it is cleared, and the entry starts on an empty
# row or below the message.

# wait_for_row N TEXT: until screen row N, trimmed, is TEXT (10 s at most).
wait_for_row() {
  for _ in $(seq 200); do
    [ "$(trimmed "$(row "$1")")" = "$2" ] && return 0
    sleep 0.05
  done
  fail "row $1 never showed $(printf '%q' "$2"): $(printf '%q' "$(row "$1")")"
}

# expect_entry_at N: screen row N is an entry's first line, the entry's rows follow, then END.
expect_entry_at() {
  local first matched="" entry n line
  first=$(trimmed "$(row "$1")")
  for entry in "$ENTRY_A" "$ENTRY_B"; do
    [ "$first" = "$(first_line "$entry")" ] && matched=$entry
  done
  if [ -z "$matched" ]; then
    fail "row $1 is not an entry's first line: $(printf '%q' "$first")"
    return
  fi
  n=$1
  while IFS= read -r line; do
    expect_eq "entry row $n" "$line" "$(row "$n")"
    n=$((n + 1))
  done < <(lines_of "$matched")
  expect_eq "END after the entry" "END" "$(trimmed "$(row "$n")")"
}

# Another program's line: it follows the message on its row and stays; the entry starts below.
new_case another_programs_line
BEHIND="OTHER"
before=$failures
start "./slow"
wait_for_row 2 "$BUILDING"
printf 'OTHER\r\n' >"$("${T[@]}" display -p -t "$SESSION:$CASE" '#{pane_tty}')"
finish
expect_eq "status" 0 "$STATUS"
check_banner 33
expect_eq "the message and the other line" "${BUILDING}OTHER" "$(trimmed "$(row 2)")"
expect_entry_at 3
pass_or_dump "$before"

# Keys typed ahead without Enter: echoed behind the message, they go with its row (the shell that
# reads them next shows them again); the entry starts where the message stood.
new_case typed_during_the_build
before=$failures
start "./slow"
wait_for_row 2 "$BUILDING"
"${T[@]}" send-keys -t "$SESSION:$CASE" -l "ho typed"
wait_for_row 2 "${BUILDING}ho typed"
finish
expect_eq "status" 0 "$STATUS"
check_banner 33
expect_entry_at 2
pass_or_dump "$before"

# Enter typed: it ends the message's row, which stays; the entry starts below it.
new_case enter_during_the_build
BEHIND="ho"
before=$failures
start "./slow"
wait_for_row 2 "$BUILDING"
"${T[@]}" send-keys -t "$SESSION:$CASE" -l "ho"
"${T[@]}" send-keys -t "$SESSION:$CASE" Enter
finish
expect_eq "status" 0 "$STATUS"
check_banner 33
expect_eq "the message and the keys" "${BUILDING}ho" "$(trimmed "$(row 2)")"
expect_entry_at 3
pass_or_dump "$before"

# The window resized while the index is built. Narrowed from 80 to 20 columns, tmux wraps the
# message onto two rows: it stands whole, the entry below it. Narrowed to 40 it keeps its row,
# which is cleared. Widened from 20 to 80, the message that stood on two rows is joined onto
# one: it stays whole, the entry below it. The banner's row of blanks above the message is left
# alone every time. (Narrowing scrolls the banner's first rows out of the window.)
for resize in 80:20 80:40 20:80; do
  from=${resize%:*}
  to=${resize#*:}
  new_case "resized_from_${from}_to_$to" "$from"
  before=$failures
  start "./slow"
  banner_rows=$(((${#TITLE} + from - 1) / from + (25 + from - 1) / from))
  wait_for_row "$banner_rows" "${BUILDING:0:from}"
  "${T[@]}" resize-window -t "$SESSION:$CASE" -x "$to" -y 24
  sleep 0.2
  WIDTH=$to
  finish
  expect_eq "status" 0 "$STATUS"
  mapfile -t rows < <(screen)
  entry_row=""
  for ((r = 0; r < ${#rows[@]}; r++)); do
    t=$(trimmed "${rows[r]}")
    if [ "$t" = "$(first_line "$ENTRY_A")" ] || [ "$t" = "$(first_line "$ENTRY_B")" ]; then
      entry_row=$r
      break
    fi
  done
  if [ -z "$entry_row" ]; then
    fail "no entry on the screen"
  else
    expect_entry_at "$entry_row"
    message_rows=0
    [ "$to" -eq 40 ] || message_rows=$(((${#BUILDING} + to - 1) / to))
    for ((k = 0; k < message_rows; k++)); do
      expect_eq "the message's row $k" "${BUILDING:k*to:to}" \
        "$(trimmed "${rows[entry_row - message_rows + k]}")"
    done
    expect_eq "the banner's blanks, their last row" "${BLANKS25:0:25 - (24 / to) * to}" \
      "${rows[entry_row - message_rows - 1]}"
  fi
  pass_or_dump "$before"
done

# Ctrl-C after a message that was left standing (the window narrowed meanwhile), while the entry
# waits for a pipe nobody reads: the cursor stands on the row below the message, and the break's
# echo is there, right below it.
new_case ctrl_c_after_the_message_stood
{
  printf 'Intro\r\n\r\n'
  for i in $(seq 1 1500); do printf 'entry line %04d %080d\r\n' "$i" 0; done
} >"$WORK/$CASE/QORL.DAT"
mkfifo "$WORK/$CASE/pipe"
before=$failures
start "trap true INT; exec 3<>pipe; ./slow > pipe"
wait_for_row 2 "$BUILDING"
"${T[@]}" resize-window -t "$SESSION:$CASE" -x 20 -y 24
WIDTH=20
sleep 2.5
"${T[@]}" send-keys -t "$SESSION:$CASE" C-c
finish
expect_eq "status" 255 "$STATUS"
mapfile -t rows < <(screen)
found=""
for ((r = 0; r + 2 < ${#rows[@]}; r++)); do
  if [ "$(trimmed "${rows[r]}")" = "Building Index File." ]; then
    found=1
    expect_eq "the message's second row" ".." "$(trimmed "${rows[r + 1]}")"
    expect_eq "the break's echo right below the message" "^C" "$(trimmed "${rows[r + 2]}")"
  fi
done
[ -n "$found" ] || fail "the message does not stand on the screen"
expect_eq "number of ^C on the screen" 1 "$(screen | grep -o '\^C' | wc -l)"
pass_or_dump "$before"

# Ctrl-Z while the index is built, then fg, in an interactive shell: the shell's job line and
# prompt stay, and the entry starts on the row after fg's.
new_case ctrl_z_and_fg
BEHIND="^Z"
before=$failures
"${T[@]}" new-window -d -t "$SESSION:" -n "$CASE" -c "$WORK/$CASE" \
  "env PS1='$ ' bash --norc --noprofile -i"
wait_for_row 0 '$'
"${T[@]}" send-keys -t "$SESSION:$CASE" -l "./slow"
"${T[@]}" send-keys -t "$SESSION:$CASE" Enter
wait_for_row 3 "$BUILDING"
"${T[@]}" send-keys -t "$SESSION:$CASE" C-z
wait_for_row 5 '$'
job_line=$(trimmed "$(row 4)")
[[ $job_line == "[1]+  Stopped"*"./slow" ]] || fail "no job line: $(printf '%q' "$job_line")"
"${T[@]}" send-keys -t "$SESSION:$CASE" -l "fg"
"${T[@]}" send-keys -t "$SESSION:$CASE" Enter
wait_for_row 6 "./slow"
for _ in $(seq 200); do
  first=$(trimmed "$(row 7)")
  [ "$first" = "$(first_line "$ENTRY_A")" ] || [ "$first" = "$(first_line "$ENTRY_B")" ] && break
  sleep 0.05
done
"${T[@]}" send-keys -t "$SESSION:$CASE" -l "echo \$? > status; printf END; tmux -L $SOCKET wait-for -S $CASE"
"${T[@]}" send-keys -t "$SESSION:$CASE" Enter
finish
expect_eq "status" 0 "$STATUS"
expect_eq "the command" '$ ./slow' "$(trimmed "$(row 0)")"
expect_eq "title" "$TITLE" "$(row 1)"
expect_eq "the message and the stop's echo" "${BUILDING}^Z" "$(trimmed "$(row 3)")"
expect_eq "the job line" "$job_line" "$(trimmed "$(row 4)")"
expect_eq "the prompt and fg" '$ fg' "$(trimmed "$(row 5)")"
expect_eq "fg's report" "./slow" "$(trimmed "$(row 6)")"
first=$(trimmed "$(row 7)")
[ "$first" = "$(first_line "$ENTRY_A")" ] || [ "$first" = "$(first_line "$ENTRY_B")" ] ||
  fail "row 7 is not an entry's first line: $(printf '%q' "$first")"
pass_or_dump "$before"

if [ "$failures" -ne 0 ]; then
  echo "$failures terminal check(s) failed"
  exit 1
fi
echo "all terminal checks passed"
