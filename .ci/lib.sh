# Shared by the test suites in .ci/steps.
# shellcheck shell=bash
#
# What a suite writes to standard output goes to its log only; what it writes to standard error
# goes to the log too, and ./test-all shows it in full when the suite fails (or says why it was
# skipped). So a suite prints its progress on standard output and the reasons of a failure on
# standard error: compiler errors and cmake's do so already, and run_ctest below sorts ctest's.

# Installs the Debian packages among the arguments that are not installed yet. Without root it
# cannot, and ends the suite with status 77, which ./test-all reports as skipped.
need_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "${package}" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("${package}")
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "needs the Debian packages ${missing[*]} (run as root to install them)" >&2
    exit 77
  fi
  if [ ! -f /tmp/.qorl-apt-updated ]; then
    apt-get update -q && touch /tmp/.qorl-apt-updated
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Runs ctest with its arguments and --output-on-failure. Its whole report goes to standard output;
# the result line and output of every test that failed, and the closing summary when any did,
# also go to standard error. Ends with ctest's status.
run_ctest() {
  ctest --output-on-failure "$@" | awk '
    # A result line: "  12/130 Test  #12: name ....***Failed  0.02 sec"; the output of a failed
    # test follows it, up to the next test line. A skipped or disabled case is no failure.
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
      failing = ($0 ~ /\*\*\*/ && $0 !~ /\*\*\*Skipped|\(Disabled\)/)
      if (failing) any = 1
    }
    /^ *Start +[0-9]+: / { failing = 0 }
    /^[0-9]+% tests passed/ { failing = 0; closing = any }
    { print }
    failing || closing { print > "/dev/stderr" }'
  return "${PIPESTATUS[0]}"
}

# copy_sources DIR: a fresh copy of the sources in DIR, as a second build takes them. A clean
# checkout is cloned, so that the copy is a checkout of the same commit; with uncommitted changes
# the files of the working tree are copied instead (tracked and untracked, less what git ignores;
# files deleted in the working tree are still listed as tracked and are left out).
copy_sources() {
  mkdir -p "$1"
  if [ -z "$(git status --porcelain)" ]; then
    git clone --quiet --no-hardlinks "${PWD}" "$1"
  else
    git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' file; do
        if [ -e "${file}" ] || [ -L "${file}" ]; then printf '%s\0' "${file}"; fi
      done |
      tar --null -T - -cf - | tar -xf - -C "$1"
  fi
}
