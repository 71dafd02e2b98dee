#!/usr/bin/env bash
# Checks that a Windows program needs no DLL beyond the system's, so that it runs as one file:
#
#   check_imports.sh PROGRAM.exe
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 PROGRAM.exe" >&2; exit 2; }

imports=$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/.*DLL Name: //p' | sort)
echo "${imports}"
if echo "${imports}" | grep -viE '^(kernel32|msvcrt|advapi32|user32|ntdll)\.dll$' >&2; then
  echo "$(basename "$1") needs a DLL beyond the system's" >&2
  exit 1
fi
