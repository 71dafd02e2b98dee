#!/usr/bin/env bash
# Lints a manual page with groff (every warning on) and mandoc, whichever are installed, and
# renders it with man -l when man is there; any diagnostic fails. With neither installed the lint is skipped (status 77), unless
# QORL_REQUIRE_LINTERS=1 asks for both.
set -euo pipefail
page=$1
linted=0
failed=0

if command -v groff >/dev/null; then
  out=$(LC_ALL=C.UTF-8 groff -ww -z -b -man -Tutf8 "${page}" 2>&1) || failed=1
  if [ -n "${out}" ]; then
    echo "groff:" >&2
    echo "${out}" >&2
    failed=1
  fi
  linted=$((linted + 1))
elif [ "${QORL_REQUIRE_LINTERS:-0}" = 1 ]; then
  echo "groff is not installed" >&2
  failed=1
fi

if command -v mandoc >/dev/null; then
  out=$(mandoc -T lint -W all "${page}" 2>&1) || failed=1
  if [ -n "${out}" ]; then
    echo "mandoc:" >&2
    echo "${out}" >&2
    failed=1
  fi
  linted=$((linted + 1))
elif [ "${QORL_REQUIRE_LINTERS:-0}" = 1 ]; then
  echo "mandoc is not installed" >&2
  failed=1
fi

# What a user sees: man -l with groff's warnings on.
if command -v man >/dev/null; then
  out=$(MANWIDTH=80 man --warnings -l "${page}" 2>&1 >/dev/null) || failed=1
  if [ -n "${out}" ]; then
    echo "man -l:" >&2
    echo "${out}" >&2
    failed=1
  fi
fi

if [ "${failed}" -ne 0 ]; then
  exit 1
fi
if [ "${linted}" -eq 0 ]; then
  echo "SKIP: neither groff nor mandoc is installed"
  exit 77
fi
echo "${page}: no warnings from ${linted} linter(s)"
