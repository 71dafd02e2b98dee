#!/usr/bin/env bash
# Builds the benchmarks (preset bench: Release, build-bench/) and prints every figure in one run:
# the table of whole runs of qorl against our floors and fortune-mod on three collections, peak
# memory and heap, system calls, instruction counts, and the micro-benchmarks of the line reader
# and the index build. Figures only: nothing here passes or fails on speed. A run that prints a
# wrong entry, index or console text stops it with an error instead.
#   bench/run.sh [ROUNDS] [--sync auto|none|fsync|fdatasync[+dir]] [--keep] [--no-micro]
# ROUNDS: measured rounds per case (default 60). --sync: what the rebuild floor does to make its
# index durable; auto (the default) does what strace shows the program's rebuild doing.
# fortune-mod and Debian's fortunes are installed with apt-get when missing and run as root;
# otherwise the script says what to install and leaves those figures out.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=60
sync=auto
keep=0
micro=1
while [ $# -gt 0 ]; do
  case "$1" in
    --sync) sync="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --no-micro) micro=0; shift ;;
    [0-9]*) rounds="$1"; shift ;;
    *) echo "usage: bench/run.sh [ROUNDS] [--sync MODE] [--keep] [--no-micro]" >&2; exit 2 ;;
  esac
done

fortune=/usr/games/fortune
strfile=/usr/bin/strfile
cookie_dir=/usr/share/games/fortunes

have_fortune_mod() { [ -x "$fortune" ] && [ -x "$strfile" ]; }
have_fortunes() { dpkg-query -W -f='${Status}' fortunes 2>/dev/null | grep -q 'ok installed'; }

missing=()
have_fortune_mod || missing+=(fortune-mod)
have_fortunes || missing+=(fortunes)
if [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "Installing ${missing[*]} with apt-get..."
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1 ||
    { apt-get update >/dev/null 2>&1 &&
      apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1; } ||
    echo "  apt-get could not install them; those figures are left out."
fi

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
build=build-bench

work="$(mktemp -d "${TMPDIR:-/tmp}/qorl-bench.XXXXXX")"
finish() {
  if [ "$keep" -eq 1 ] || [ "${1:-0}" -ne 0 ]; then
    echo "Work directory kept: $work"
  else
    rm -rf "$work"
  fi
}
trap 'finish $?' EXIT

compiler="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")"
echo "== Machine"
echo "  $(nproc) CPUs (nproc), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "  $(uname -sr), $( (. /etc/os-release && echo "$PRETTY_NAME") 2>/dev/null || echo unknown system)"
echo "  $("$compiler" --version | head -1), Release build"
echo "  work directory $work on $(df -PT "$work" | awk 'NR == 2 { print $2 " (" $1 ")" }')"
echo "  load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

args=(--qorl "$build/qorl" --floor "$build/bench/qorl_bench_floor" --dir "$work/runs"
      --sample data/QORL.DAT --rounds "$rounds" --sync "$sync")
install_hint="run bench/run.sh as root to have it installed, or: apt-get install"
if have_fortune_mod; then
  args+=(--fortune "$fortune" --strfile "$strfile")
else
  args+=(--no-fortune "fortune-mod is not installed; $install_hint fortune-mod")
fi
# The cookie files of Debian's fortunes package and of fortunes-min, which it depends on, in
# name order.
if have_fortunes; then
  { dpkg-query -L fortunes fortunes-min 2>/dev/null || true; } |
    { grep -E "^$cookie_dir/[^/.]+\$" || true; } | sort -u |
    while read -r file; do
      if [ -f "$file" ] && [ ! -L "$file" ]; then echo "$file"; fi
    done >"$work/cookies.list"
  args+=(--cookies "$work/cookies.list")
else
  args+=(--no-cookies "Debian's fortunes is not installed; $install_hint fortunes")
fi
command -v strace >/dev/null && args+=(--strace)
command -v valgrind >/dev/null && command -v callgrind_annotate >/dev/null && args+=(--valgrind)

mkdir "$work/runs"
echo "== Whole runs"
"$build/bench/qorl_bench_runs" "${args[@]}"
echo

if [ "$micro" -eq 1 ]; then
  echo "== Line reader and index build in-process (Google Benchmark)"
  "$build/bench/qorl_bench_micro" --benchmark_min_time=0.5 2>&1 |
    grep -v -e '^\*\*\*WARNING\*\*\* Library was built as DEBUG'
  echo
fi
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
