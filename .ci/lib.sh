# Shared by the test suites in .ci/steps.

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
    echo "skipped: needs the Debian packages ${missing[*]} (run as root to install them)"
    exit 77
  fi
  if [ ! -f /tmp/.qorl-apt-updated ]; then
    apt-get update -q && touch /tmp/.qorl-apt-updated
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
