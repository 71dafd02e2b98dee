#!/usr/bin/env bash
# Reproducible builds: the same sources built twice, in two directories of different names and
# depths, at different times, under another time zone and umask, must give a byte-identical
# program and Debian package. Only the program, its index and the package are built (no tests).
#
# Each build takes a fresh copy of the sources (copy_sources): a clone of a clean checkout, whose
# stamp is the last commit's time, as for any build of a commit; with uncommitted changes a copy
# of the working tree, whose stamp then comes from the Debian changelog.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
need_packages cmake g++ make dpkg git

work=$(mktemp -d /tmp/qorl-reproducible.XXXXXX)
trap 'rm -rf "${work}"' EXIT
first="${work}/one/qorl"
second="${work}/second/checkout/of/qorl"

# Configures, builds and packages the copy in $1 in the build directory $2.
build_copy() {
  local source=$1 build=$2
  cmake -S "${source}" -B "${build}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORL_TESTS=OFF \
    -DQORL_WERROR=ON
  cmake --build "${build}" -j 4
  cpack --config "${build}/CPackConfig.cmake" -B "${build}/package"
}

if [ -z "$(git status --porcelain)" ]; then
  echo "--- two clones of $(git rev-parse --short HEAD)"
else
  echo "--- uncommitted changes: two copies of the working tree"
fi
unset SOURCE_DATE_EPOCH

copy_sources "${first}"
# The first build directory lies inside its source tree, the second outside.
(umask 022 && TZ=UTC build_copy "${first}" "${first}/build")
# A later time of day in another zone: anything that took the clock would now differ.
sleep 2
copy_sources "${second}"
(umask 002 && TZ=Pacific/Kiritimati build_copy "${second}" "${work}/second/build-two")

program_one="${first}/build/qorl"
program_two="${work}/second/build-two/qorl"
debs_one=("${first}"/build/package/qorl_*.deb)
debs_two=("${work}"/second/build-two/package/qorl_*.deb)

failed=0
echo "--- comparison"
if cmp "${program_one}" "${program_two}"; then
  echo "qorl: identical ($(sha256sum <"${program_one}" | cut -c1-16)...)"
else
  echo "FAIL: the two builds' qorl differ" >&2
  cmp -l "${program_one}" "${program_two}" | head -20 >&2 || true
  failed=1
fi
if cmp "${debs_one[0]}" "${debs_two[0]}"; then
  echo "$(basename "${debs_one[0]}"): identical ($(sha256sum <"${debs_one[0]}" | cut -c1-16)...)"
else
  echo "FAIL: the two builds' packages differ" >&2
  # Where they differ: the archive's member headers, then each member's listing and bytes.
  diff <(ar tv "${debs_one[0]}") <(ar tv "${debs_two[0]}") >&2 || true
  for member in $(ar t "${debs_one[0]}"); do
    if ! cmp -s <(ar p "${debs_one[0]}" "${member}") <(ar p "${debs_two[0]}" "${member}"); then
      echo "member ${member} differs" >&2
      case "${member}" in
        *.tar.gz)
          diff <(ar p "${debs_one[0]}" "${member}" | tar -tvzf - --full-time) \
            <(ar p "${debs_two[0]}" "${member}" | tar -tvzf - --full-time) >&2 || true
          ;;
      esac
    fi
  done
  failed=1
fi
exit "${failed}"
