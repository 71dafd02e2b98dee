#!/usr/bin/env bash
# Lints a manual page with groff (every warning on) and mandoc, whichever are installed, and
# renders it with man -l when man is there; any diagnostic fails. With neither linter installed
# the lint is skipped (status 77), unless QORL_REQUIRE_LINTERS=1 asks for both.
set -euo pipefail
page=$1
linted=0
failed=0

# Runs one checker on the page: LABEL TOOL ROLE COMMAND... A failure of the command, or any
# text it writes, fails the lint. A missing tool is passed by, unless its ROLE is "linter" and
# QORL_REQUIRE_LINTERS=1 asks for every linter; a linter that ran counts towards the skip.
check_page() {
  local label=$1 tool=$2 role=$3
  shift 3
  if ! command -v "${tool}" >/dev/null; then
    if [ "${role}" = linter ] && [ "${QORL_REQUIRE_LINTERS:-0}" = 1 ]; then
      echo "${tool} is not installed" >&2
      failed=1
    fi
    return 0
  fi
  local out
  out=$("$@" 2>&1) || failed=1
  if [ -n "${out}" ]; then
    echo "${label}:" >&2
    echo "${out}" >&2
    failed=1
  fi
  if [ "${role}" = linter ]; then
    linted=$((linted + 1))
  fi
}

# What a user sees: man -l with groff's warnings on; the warnings alone, the page goes nowhere.
man_warnings() {
  MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null
}

check_page groff groff linter env LC_ALL=C.UTF-8 groff -ww -z -b -man -Tutf8 "${page}"
check_page mandoc mandoc linter mandoc -T lint -W all "${page}"
check_page "man -l" man viewer man_warnings "${page}"

if [ "${failed}" -ne 0 ]; then
  exit 1
fi
if [ "${linted}" -eq 0 ]; then
  echo "SKIP: neither groff nor mandoc is installed"
  exit 77
fi
echo "${page}: no warnings from ${linted} linter(s)"
