# Shared by the CI steps.

# Installs the Debian packages among the arguments that are not installed yet.
need_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "${package}" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("${package}")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    if [ ! -f /tmp/.qorl-apt-updated ]; then
      apt-get update -q && touch /tmp/.qorl-apt-updated
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}
