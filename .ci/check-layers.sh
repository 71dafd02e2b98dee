#!/usr/bin/env bash
# The layers of src/ depend one way: driver/ on store/, store/ on platform/ and support/,
# platform/ on host/ and support/, host/ on support/ alone, support/ on nothing of ours. Each file
# may include headers of its own layer and of the layers below it, but the host layer only from
# the platform: the store and the driver reach files, the screen and the clock through the
# platform's calls, never the table of host/host.h itself. The two hosts, host/posix/ and
# host/windows/, are included only from within themselves. A breach is named with its file, line
# and include, and ends the check with status 1. Tests, fuzz targets and benchmarks may include
# anything.
#   .ci/check-layers.sh [SOURCE_DIR]      (default: src of this tree)
set -uo pipefail
src="${1:-$(dirname "$0")/../src}"

# The layers each layer may include, its own among them.
declare -A allowed=(
  [support]="support"
  [host]="host support"
  [platform]="platform host support"
  [store]="store platform support"
  [driver]="driver store platform support"
)
# The hosts' directories, each of which only its own files include.
hosts="host/posix host/windows"

breaches=0
while IFS= read -r -d '' file; do
  relative="${file#"${src}"/}"
  layer="${relative%%/*}"
  if [ -z "${allowed[${layer}]+set}" ]; then
    echo "${relative}: in no layer (src/ holds ${!allowed[*]})" >&2
    breaches=$((breaches + 1))
    continue
  fi
  # Our own headers are included with quotes and named from src/: "store/line_reader.h".
  while IFS=: read -r line include; do
    target="${include%%/*}"
    case " ${allowed[${layer}]} " in
      *" ${target} "*) ;;
      *)
        echo "${relative}:${line}: includes \"${include}\", of ${target}/, which ${layer}/ may not include" >&2
        breaches=$((breaches + 1))
        continue
        ;;
    esac
    for host in ${hosts}; do
      if [[ "${include}" == "${host}/"* && "${relative}" != "${host}/"* ]]; then
        echo "${relative}:${line}: includes \"${include}\", of the host ${host}/, from outside it" >&2
        breaches=$((breaches + 1))
      fi
    done
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${file}" |
    sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
done < <(find "${src}" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if [ "${breaches}" -gt 0 ]; then
  echo "${breaches} include(s) against the layers" >&2
  exit 1
fi
echo "every include of src/ keeps to the layers"
