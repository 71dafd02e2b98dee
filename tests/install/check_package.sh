#!/usr/bin/env bash
# The Debian package on this machine, as an administrator and the users meet it:
#
#   check_package.sh DEB SOURCE_DIR
#
# DEB (built from SOURCE_DIR) is installed with dpkg and run as root and as an ordinary user; the
# cron tip runs in cron's environment; two rebuilt packages of higher versions, built here from a
# copy of SOURCE_DIR, are installed over it: the first brings a changed sample collection, the
# second comes after the administrator edited his. The systemd units are checked and, where
# systemd does not run, their command lines run by hand: an edit reaches every user. The
# maintainer scripts are tried against an administrator's day: the collection deleted (then an
# upgrade), replaced by something the program refuses, the index link or /var/lib/qorl gone;
# each ends with status 0 and one line, and keeps the old index. Throughout, the layout and
# modes stay the
# package's, the index lists the empty lines of the collection in /etc/qorl, runs change
# nothing under /usr and `dpkg -V` reports nothing but the administrator's edit. After `dpkg -r`
# and `dpkg -P`, no path under /usr, /etc or /var is left that was not there before.
#
# It installs on the machine itself, so it needs root and a machine where qorl is not installed;
# whatever happens, it purges the package and removes what the package or its runs left. Runs
# of this script on one machine wait for each other. Without root it ends with status 77 (a
# skip), unless QORL_REQUIRE_OTHER_USER=1, when it fails.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
# An administrator with a strict umask: whatever the package's scripts make gets its mode from
# them, not from the umask. (dpkg itself runs them under 022; dpkg-reconfigure does not.)
umask 077

# The tips of the README and the manual, run here as they are written there.
readonly CRON_TIP='0 8 * * * { console=$(/usr/games/qorl 2>&1 >&3); } 3>&1 || echo "qorl ended with status $?: $console"'
readonly REBUILD_TIP='dpkg-reconfigure qorl'

# What the package puts on the machine, or its maintainer scripts and runs make.
readonly PROGRAM_DIR=/usr/lib/qorl
readonly GAMES_LINK=/usr/games/qorl
readonly CONFIG_DIR=/etc/qorl
readonly STATE_DIR=/var/lib/qorl
readonly COLLECTION="${CONFIG_DIR}/QORL.DAT"
readonly INDEX="${STATE_DIR}/QORL.IDX"
readonly PATH_UNIT=/lib/systemd/system/qorl-index.path
readonly SERVICE_UNIT=/lib/systemd/system/qorl-index.service
readonly UNIT_ENABLED=/etc/systemd/system/paths.target.wants/qorl-index.path
readonly REBUILD_DIR=/usr/libexec/qorl
# What deb-systemd-helper keeps of the unit's enabling, until the purge.
readonly UNIT_STATE=(/var/lib/systemd/deb-systemd-helper-enabled/qorl-index.path.dsh-also
  /var/lib/systemd/deb-systemd-helper-enabled/paths.target.wants/qorl-index.path
  /var/lib/systemd/deb-systemd-helper-masked/qorl-index.path /etc/systemd/system/qorl-index.path)
readonly MACHINE_PATHS=("${PROGRAM_DIR}" "${GAMES_LINK}" "${CONFIG_DIR}" "${STATE_DIR}" "${PATH_UNIT}"
  "${SERVICE_UNIT}" "${UNIT_ENABLED}" "${REBUILD_DIR}" "${UNIT_STATE[@]}")

[ $# -eq 2 ] || { echo "usage: $0 DEB SOURCE_DIR" >&2; exit 2; }
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source_dir=$(cd "$2" && pwd)

if [ "$(id -u)" -ne 0 ]; then
  if [ "${QORL_REQUIRE_OTHER_USER:-0}" = 1 ]; then
    echo "FAIL: not root: cannot install the package" >&2
    exit 1
  fi
  echo "SKIP: installing the package needs root"
  exit 77
fi
as_nobody=(setpriv --reuid="${NOBODY}" --regid="${NOBODY}" --clear-groups)
"${as_nobody[@]}" true || { echo "FAIL: setpriv cannot run a command as user ${NOBODY}" >&2; exit 1; }

# One run of this script at a time on the machine: a lock on dpkg's own directory, which belongs
# to root alone (dpkg locks files inside it with fcntl, which this flock does not touch).
exec 9</var/lib/dpkg
flock 9

package_state() {
  dpkg-query -W -f='${db:Status-Status}' qorl 2>/dev/null || true
}
case "$(package_state)" in
  "" | not-installed) ;;
  *)
    echo "FAIL: qorl is installed on this machine ($(package_state)); this check would replace" \
      "it: purge it first (dpkg -P qorl)" >&2
    exit 1
    ;;
esac
for path in "${MACHINE_PATHS[@]}"; do
  if [ -e "${path}" ] || [ -L "${path}" ]; then
    echo "FAIL: ${path} exists without the package; this check would remove it" >&2
    exit 1
  fi
done

work=$(mktemp -d /tmp/qorl-package-check.XXXXXX)
chmod 755 "${work}"

# dpkg will not start while another dpkg or apt holds its lock (another suite installing its
# tools, say): it is tried again, for five minutes at most. LOG receives its output.
dpkg_run() {
  local log=$1 tries=0
  shift
  until dpkg "$@" >"${log}" 2>&1; do
    if grep -qi 'lock.*another process\|locked by another' "${log}" && [ "${tries}" -lt 150 ]; then
      tries=$((tries + 1))
      sleep 2
    else
      cat "${log}" >&2
      return 1
    fi
  done
}

# Whatever happened, the package is purged and nothing of it stays on the machine.
finish() {
  local status=$?
  if [ -n "$(package_state)" ] && [ "$(package_state)" != not-installed ]; then
    dpkg_run "${work}/final-purge.log" --purge qorl || fail "the final dpkg --purge failed"
  fi
  for path in "${MACHINE_PATHS[@]}"; do
    if [ -e "${path}" ] || [ -L "${path}" ]; then
      fail "${path} was left on the machine; removed now"
      rm -rf "${path}"
    fi
  done
  rm -rf "${work}"
  if [ "${failures}" -gt 0 ] && [ "${status}" -eq 0 ]; then
    status=1
  fi
  exit "${status}"
}
trap finish EXIT

# Every path under /usr, /etc and /var, less the places where the system keeps records that
# change on their own (logs, caches, dpkg's and apt's databases, spools, temporary files).
list_paths() {
  find /usr /etc /var \( -path /var/log -o -path /var/cache -o -path /var/tmp \
    -o -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/backups -o -path /var/spool \
    -o -path /var/mail \) -prune -o -print | LC_ALL=C sort
}

# What a run must not change: the package's tree under /usr, every byte and stamp of it.
usr_state() {
  find "${PROGRAM_DIR}" "${GAMES_LINK}" -printf '%y %m %u:%g %T@ %s %p %l\n' | LC_ALL=C sort
  md5sum "${PROGRAM_DIR}/qorl"
}

# check_installed WHAT EXPECTED_COLLECTION VERIFY: the package's layout on the machine, every
# mode and owner, the collection in /etc/qorl the bytes of EXPECTED_COLLECTION, the index listing
# its empty lines and stamped no earlier than it, and `dpkg -V` saying VERIFY (a file's name).
check_installed() {
  local what=$1 expected=$2 verify=$3
  {
    find "${PROGRAM_DIR}" "${CONFIG_DIR}" "${STATE_DIR}" "${GAMES_LINK}" \
      -printf '%y %m %u:%g %p %l\n' | sed 's/ $//' | LC_ALL=C sort
  } >"${work}/layout"
  LC_ALL=C sort >"${work}/expected-layout" <<LAYOUT
d 755 root:root ${PROGRAM_DIR}
l 777 root:root ${PROGRAM_DIR}/QORL.DAT ${COLLECTION}
l 777 root:root ${PROGRAM_DIR}/QORL.IDX ${INDEX}
f 755 root:root ${PROGRAM_DIR}/qorl
l 777 root:root ${GAMES_LINK} ../lib/qorl/qorl
d 755 root:root ${CONFIG_DIR}
f 644 root:root ${COLLECTION}
d 755 root:root ${STATE_DIR}
f 644 root:root ${INDEX}
LAYOUT
  if ! diff -u "${work}/expected-layout" "${work}/layout" >&2; then
    fail "${what}: the package's files on the machine are not the layout above"
  fi
  cmp -s "${expected}" "${COLLECTION}" ||
    fail "${what}: ${COLLECTION} is not the collection it should be"
  expected_index "${COLLECTION}" "${work}/expected.idx"
  same_index "${what}: ${INDEX}" "${work}/expected.idx" "${INDEX}"
  [ "$(stat -c %Y "${INDEX}")" -ge "$(stat -c %Y "${COLLECTION}")" ] ||
    fail "${what}: ${INDEX} is stamped earlier than ${COLLECTION}: the program would rebuild it"
  dpkg --verify qorl >"${work}/verify" 2>&1 || true
  if ! diff -u "${verify}" "${work}/verify" >&2; then
    fail "${what}: dpkg -V qorl does not say what it should (above)"
  fi
}

# check_runs WHAT COLLECTION: the program through its link in /usr/games, as root and as user
# 65534, from a directory of their own: each a normal run that finds its index current, and
# neither changes anything of the package.
check_runs() {
  local what=$1 collection=$2 user status
  local before
  before=$(usr_state)
  cp -p "${INDEX}" "${work}/index.before"
  for user in root nobody; do
    local run=()
    [ "${user}" = nobody ] && run=("${as_nobody[@]}")
    mkdir -m 777 "${work}/cwd"
    status=0
    (cd "${work}/cwd" && run_detached "${work}/out" "${work}/console" "${run[@]}" "${GAMES_LINK}") ||
      status=$?
    check_run "${what}, run as ${user}" "${collection}" "${work}/out" "${work}/console" "${status}"
    [ -z "$(ls -A "${work}/cwd")" ] || fail "${what}: the run as ${user} left files where it ran"
    rm -rf "${work}/cwd"
  done
  [ "$(usr_state)" = "${before}" ] || fail "${what}: the runs changed the package's files in /usr"
  cmp -s "${work}/index.before" "${INDEX}" || fail "${what}: the runs changed the current index"
}

# The tips as written, in the README and in the manual (whose source writes - as \-). grep reads
# all its input (no -q), or sed, cut off, would fail the pipe.
tip_is_written() {
  local tip=$1
  sed 's/^ *//' "${source_dir}/README.md" | grep -Fx "${tip}" >/dev/null ||
    fail "README.md has no line '${tip}'"
  sed -e 's/\\-/-/g' -e 's/^ *//' "${source_dir}/man/qorl.6" | grep -Fx "${tip}" >/dev/null ||
    fail "man/qorl.6 has no line '${tip}'"
}
tip_is_written "${CRON_TIP}"
tip_is_written "${REBUILD_TIP}"

# An entry appended to a collection file, with the CR LF line ends of the sample.
add_entry() {
  printf '\r\n%s\r\n' "$2" >>"$1"
}

# reconfigure LOG: the manual's command as the administrator types it, its output into LOG.
reconfigure() {
  (cd / && DEBIAN_FRONTEND=noninteractive ${REBUILD_TIP} </dev/null >"$1" 2>&1)
}

# run_cron_job USER MAIL: the cron tip's job as cron runs it for USER (root or nobody): PATH
# /usr/bin:/bin, no terminal, standard output and error both into MAIL.
run_cron_job() {
  local run=()
  [ "$1" = nobody ] && run=("${as_nobody[@]}")
  (cd / && setsid --wait "${run[@]}" env -i PATH=/usr/bin:/bin sh -c "${CRON_TIP#0 8 \* \* \* }" \
    </dev/null >"$2" 2>&1)
}

# says_one_line WHAT LOG TEXT: LOG holds one line from the package's scripts ("qorl: ...") and it
# names TEXT.
says_one_line() {
  local what=$1 log=$2 text=$3
  if [ "$(grep -c '^qorl: ' "${log}")" -ne 1 ] || ! grep '^qorl: ' "${log}" | grep -F "${text}" >/dev/null; then
    fail "${what}: not one line naming ${text}: $(cat "${log}")"
  fi
}

# keep_index / index_kept WHAT: the index's bytes and stamp before, and whether they are the same.
keep_index() {
  cp -p "${INDEX}" "${work}/index.kept"
}
index_kept() {
  cmp -s "${work}/index.kept" "${INDEX}" &&
    [ "$(stat -c %Y "${INDEX}")" = "$(stat -c %Y "${work}/index.kept")" ] ||
    fail "$1: the index is not the one before, bytes and stamp"
}

# is_configured WHAT: dpkg knows the package as installed, not half-configured.
is_configured() {
  [ "$(package_state)" = installed ] || fail "$1: the package is $(package_state), not installed"
}

# --- Two packages of higher versions, from a copy of the sources ------------------------------------
# The first brings one more entry in its sample collection, the second the same collection. Both
# carry a stamp of yesterday, earlier than any index built today: a postinst that rebuilt only a
# collection that looks newer would keep the old index.
echo "--- building the upgrades"
version=$(dpkg-deb -f "${deb}" Version)
tree="${work}/source"
mkdir "${tree}"
cp -R "${source_dir}"/{CMakeLists.txt,LICENSE,cmake,data,man,src} "${tree}/"
add_entry "${tree}/data/QORL.DAT" "An entry that came with an upgrade of the package."
cp "${tree}/data/QORL.DAT" "${work}/upgraded.dat"
trailer=$(grep -m1 '^ -- ' "${tree}/cmake/debian/changelog")
upgrades=()
for round in 1 2; do
  upgrade_version="${version}+upgrade${round}"
  {
    printf 'qorl (%s) unstable; urgency=medium\n\n' "${upgrade_version}"
    printf '  * A rebuild to test upgrades.\n\n%s\n\n' "${trailer}"
    cat "${tree}/cmake/debian/changelog"
  } >"${work}/changelog" && mv "${work}/changelog" "${tree}/cmake/debian/changelog"
  build="${work}/build"
  if ! (export SOURCE_DATE_EPOCH=$(($(date +%s) - 86400)) &&
    cmake -S "${tree}" -B "${build}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORL_TESTS=OFF &&
    cmake --build "${build}" -j 4 &&
    cpack --config "${build}/CPackConfig.cmake" -B "${work}/upgrade${round}") \
    >"${work}/upgrade${round}.log" 2>&1; then
    cat "${work}/upgrade${round}.log" >&2
    fail "the package of version ${upgrade_version} does not build"
    exit 1
  fi
  upgrades+=("${work}/upgrade${round}/qorl_${upgrade_version}_$(dpkg --print-architecture).deb")
done

# --- The first install ------------------------------------------------------------------------------
list_paths >"${work}/paths-before"
echo "--- dpkg -i $(basename "${deb}")"
dpkg_run "${work}/install.log" --install "${deb}" || { fail "dpkg -i failed"; exit 1; }
# The postinst runs the program to build the index; nothing of that may reach the administrator.
if grep -E 'QORL|Index File|Runtime error' "${work}/install.log" >&2; then
  fail "the install showed the program's output (above)"
fi
cp "${source_dir}/data/QORL.DAT" "${work}/sample.dat"
check_installed "after the install" "${work}/sample.dat" /dev/null
check_runs "after the install" "${work}/sample.dat"

gunzip -c /usr/share/man/man6/qorl.6.gz | cmp -s - "${source_dir}/man/qorl.6" ||
  fail "the installed manual is not man/qorl.6"
gunzip -c /usr/share/doc/qorl/changelog.Debian.gz | cmp -s - "${source_dir}/cmake/debian/changelog" ||
  fail "the installed changelog is not cmake/debian/changelog"
copyright=/usr/share/doc/qorl/copyright
head -1 "${copyright}" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in Debian's machine-readable format"
# The licence text of LICENSE, as the format writes it: one blank in front, " ." for an empty line.
sed -n '/^Permission is hereby granted/,$p' "${source_dir}/LICENSE" |
  sed -e 's/^$/./' -e 's/^/ /' >"${work}/licence-text"
tail -n "$(wc -l <"${work}/licence-text")" "${copyright}" | cmp -s - "${work}/licence-text" ||
  fail "the copyright file does not end with the licence text of LICENSE"

# cron runs a job with PATH=/usr/bin:/bin, no terminal, and mails what it writes to standard
# output and standard error: the mail must be the entry alone.
echo "--- the cron tip in cron's environment"
for user in root nobody; do
  status=0
  run_cron_job "${user}" "${work}/mail" || status=$?
  [ "${status}" -eq 0 ] || fail "the cron job as ${user} ended with status ${status}"
  if ! is_one_entry "${work}/sample.dat" "${work}/mail"; then
    fail "the cron job as ${user} mails more or less than one entry:"
    hexdump_of "${work}/mail"
  fi
done

# --- An upgrade that brings a changed collection, with stray indexes of an earlier version ---------
# An earlier version kept the index beside the program, where a run could name a new one
# qorl.idx, which the program takes before QORL.IDX; builds broken off left .new files.
for stray in qorl.idx Qorl.Idx QORL.IDX.new qorl.idx.new; do
  printf 'a stray index\r\n' >"${PROGRAM_DIR}/${stray}"
done
printf 'a new index left behind\r\n' >"${STATE_DIR}/QORL.IDX.new"
echo "--- dpkg -i $(basename "${upgrades[0]}")"
dpkg_run "${work}/upgrade1-install.log" --install "${upgrades[0]}" || { fail "the upgrade failed"; exit 1; }
check_installed "after the upgrade" "${work}/upgraded.dat" /dev/null
check_runs "after the upgrade" "${work}/upgraded.dat"

# --- The administrator edits the collection -------------------------------------------------------------
echo "--- edits of ${COLLECTION}"
printf '??5?????? c %s\n' "${COLLECTION}" >"${work}/verify-edited"
# Stamps count to 2 seconds: the index is put an hour back, as if built then, so that the edit
# is seen as newer.
touch -d "@$(($(date +%s) - 3600))" "${INDEX}"
add_entry "${COLLECTION}" "An entry of the administrator's own."
cp "${COLLECTION}" "${work}/edited.dat"
# Before the index is rebuilt, an ordinary user sees the newer collection but may not write its
# index: the run ends with failure 5, as the README and the manual say, and changes nothing.
before=$(usr_state)
cp -p "${INDEX}" "${work}/index.before"
ls -A "${STATE_DIR}" >"${work}/state.before"
status=0
(cd / && run_detached "${work}/out" "${work}/console" "${as_nobody[@]}" "${GAMES_LINK}") ||
  status=$?
[ "${status}" -eq 5 ] || fail "the run as user ${NOBODY} after the edit ended with status ${status}"
LC_ALL=C grep -Eqx $'Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r' "${work}/out" ||
  fail "the run as user ${NOBODY} after the edit did not report failure 5: $(cat "${work}/out")"
[ "$(usr_state)" = "${before}" ] ||
  fail "the run as user ${NOBODY} changed the package's files in /usr"
cmp -s "${work}/index.before" "${INDEX}" &&
  [ "$(stat -c %Y "${INDEX}")" = "$(stat -c %Y "${work}/index.before")" ] ||
  fail "the run as user ${NOBODY} after the edit changed the index"
ls -A "${STATE_DIR}" | cmp -s - "${work}/state.before" ||
  fail "the run as user ${NOBODY} after the edit left files in ${STATE_DIR}: $(ls -A "${STATE_DIR}")"
# A run as root sees the newer collection and rebuilds the index, where the link leads.
status=0
run_detached "${work}/out" "${work}/console" "${GAMES_LINK}" || status=$?
[ "${status}" -eq 0 ] || fail "the run as root after the edit ended with status ${status}"
grep -q "Rebuilding Index File" "${work}/console" ||
  fail "the run as root after the edit did not rebuild the index: $(cat "${work}/console")"
[ "$(usr_state)" = "${before}" ] || fail "the rebuild as root changed the package's files in /usr"
check_installed "after a rebuild by a run as root" "${work}/edited.dat" "${work}/verify-edited"
check_runs "after a rebuild by a run as root" "${work}/edited.dat"

# A collection put back from a backup carries its old stamp, so no run sees it; the manual's
# command rebuilds the index all the same.
add_entry "${COLLECTION}" "An entry restored from a backup."
touch -d "@$(($(stat -c %Y "${INDEX}") - 3600))" "${COLLECTION}"
cp -p "${COLLECTION}" "${work}/restored.dat"
status=0
(cd / && DEBIAN_FRONTEND=noninteractive ${REBUILD_TIP} </dev/null >"${work}/rebuild.log" 2>&1) ||
  status=$?
[ "${status}" -eq 0 ] || fail "${REBUILD_TIP} ended with status ${status}: $(cat "${work}/rebuild.log")"
[ ! -s "${work}/rebuild.log" ] || fail "${REBUILD_TIP} said: $(cat "${work}/rebuild.log")"
check_installed "after ${REBUILD_TIP}" "${work}/restored.dat" "${work}/verify-edited"
check_runs "after ${REBUILD_TIP}" "${work}/restored.dat"

# A collection stamped in the future, as one copied from a machine whose clock runs ahead: the
# new index must take its stamp, or it would look older and every run would want to rebuild it.
add_entry "${COLLECTION}" "An entry from a clock that runs ahead."
touch -d "@$(($(date +%s) + 3600))" "${COLLECTION}"
cp -p "${COLLECTION}" "${work}/ahead.dat"
(cd / && DEBIAN_FRONTEND=noninteractive ${REBUILD_TIP} </dev/null >"${work}/rebuild.log" 2>&1) ||
  fail "${REBUILD_TIP} for a collection stamped ahead failed: $(cat "${work}/rebuild.log")"
check_installed "after ${REBUILD_TIP} for a collection stamped ahead" "${work}/ahead.dat" \
  "${work}/verify-edited"
check_runs "after ${REBUILD_TIP} for a collection stamped ahead" "${work}/ahead.dat"

# /var/lib/qorl lost (cleaned away by hand): the manual's command makes it again, open to every
# user whatever the umask.
rm -rf "${STATE_DIR}"
(cd / && DEBIAN_FRONTEND=noninteractive ${REBUILD_TIP} </dev/null >"${work}/rebuild.log" 2>&1) ||
  fail "${REBUILD_TIP} without ${STATE_DIR} failed: $(cat "${work}/rebuild.log")"
check_installed "after ${REBUILD_TIP} without ${STATE_DIR}" "${work}/ahead.dat" \
  "${work}/verify-edited"
check_runs "after ${REBUILD_TIP} without ${STATE_DIR}" "${work}/ahead.dat"

# --- An upgrade over the edited collection ---------------------------------------------------------
# Edited again, stamped in the past, and not rebuilt by hand: the upgrade keeps the edit and
# builds its index.
add_entry "${COLLECTION}" "A last entry, written just before an upgrade."
touch -d "@$(($(stat -c %Y "${INDEX}") - 7200))" "${COLLECTION}"
cp -p "${COLLECTION}" "${work}/kept.dat"
echo "--- dpkg -i $(basename "${upgrades[1]}") over the edited collection"
dpkg_run "${work}/upgrade2-install.log" --install "${upgrades[1]}" ||
  { fail "the upgrade over the edited collection failed"; exit 1; }
check_installed "after the upgrade over the edited collection" "${work}/kept.dat" \
  "${work}/verify-edited"
check_runs "after the upgrade over the edited collection" "${work}/kept.dat"

# --- The systemd units -------------------------------------------------------------------------------
# Enabled by the postinst as debhelper does it, whether systemd runs or not; parsed by systemd's
# own checker; then, since systemd may not be running here, the path unit's work done by hand:
# the collection saved anew, the service's command line run as systemd runs it (as root, no
# terminal, systemd's PATH), and the next run of an ordinary user prints the new text.
echo "--- the systemd units"
[ "$(readlink "${UNIT_ENABLED}")" = "${PATH_UNIT}" ] ||
  fail "qorl-index.path is not enabled: ${UNIT_ENABLED} -> '$(readlink "${UNIT_ENABLED}")'"
if ! systemd-analyze verify "${PATH_UNIT}" "${SERVICE_UNIT}" >"${work}/units.log" 2>&1 ||
  [ -s "${work}/units.log" ]; then
  fail "systemd-analyze verify of the units: $(cat "${work}/units.log")"
fi
grep -qx "PathChanged=${COLLECTION}" "${PATH_UNIT}" || fail "qorl-index.path does not watch ${COLLECTION}"
grep -qx "Unit=qorl-index.service" "${PATH_UNIT}" || fail "qorl-index.path starts no qorl-index.service"
exec_start=$(sed -n 's/^ExecStart=//p' "${SERVICE_UNIT}")
[ -n "${exec_start}" ] || fail "qorl-index.service has no ExecStart"
printf '\r\nThe one entry of a collection saved while qorl-index.path watches.\r\n' >"${work}/saved.dat"
cp "${work}/saved.dat" "${COLLECTION}"
status=0
# shellcheck disable=SC2086 # the command line as systemd splits it: no quotes in it
(cd / && setsid --wait env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  ${exec_start} </dev/null >"${work}/service.log" 2>&1) || status=$?
[ "${status}" -eq 0 ] && [ ! -s "${work}/service.log" ] ||
  fail "qorl-index.service's ${exec_start} ended with status ${status}: $(cat "${work}/service.log")"
check_installed "after qorl-index.service" "${work}/saved.dat" "${work}/verify-edited"
check_runs "after qorl-index.service" "${work}/saved.dat"

# --- The administrator's day: nothing of it may stop dpkg ---------------------------------------------
echo "--- the index link, then the collection, gone or refused"
# The index link removed by hand: put back, and the index built where it leads.
rm "${PROGRAM_DIR}/QORL.IDX"
reconfigure "${work}/rebuild.log" || fail "${REBUILD_TIP} without the index link failed: $(cat "${work}/rebuild.log")"
check_installed "after ${REBUILD_TIP} without the index link" "${work}/saved.dat" "${work}/verify-edited"
check_runs "after ${REBUILD_TIP} without the index link" "${work}/saved.dat"

# A collection the program refuses (a directory in its place): one line, status 0, the old
# index kept as it was.
keep_index
rm "${COLLECTION}"
mkdir "${COLLECTION}"
reconfigure "${work}/rebuild.log" ||
  fail "${REBUILD_TIP} with a directory for the collection failed: $(cat "${work}/rebuild.log")"
says_one_line "${REBUILD_TIP} with a directory for the collection" "${work}/rebuild.log" "${COLLECTION}"
index_kept "${REBUILD_TIP} with a directory for the collection"
is_configured "${REBUILD_TIP} with a directory for the collection"
rmdir "${COLLECTION}"

# The conffile deleted, which dpkg keeps deleted through upgrades: the upgrade (here the same
# version again) and the manual's command end well, each saying once what to do; the old index
# stays; the cron job mails the failure's status and message.
echo "--- ${COLLECTION} deleted"
dpkg_run "${work}/reinstall.log" --install "${upgrades[1]}" ||
  fail "the upgrade without ${COLLECTION} failed"
says_one_line "the upgrade without ${COLLECTION}" "${work}/reinstall.log" "${COLLECTION}"
[ ! -e "${COLLECTION}" ] || fail "the upgrade put back the deleted ${COLLECTION}"
index_kept "the upgrade without ${COLLECTION}"
is_configured "the upgrade without ${COLLECTION}"
reconfigure "${work}/rebuild.log" ||
  fail "${REBUILD_TIP} without ${COLLECTION} failed: $(cat "${work}/rebuild.log")"
says_one_line "${REBUILD_TIP} without ${COLLECTION}" "${work}/rebuild.log" "${COLLECTION}"
index_kept "${REBUILD_TIP} without ${COLLECTION}"
for user in root nobody; do
  run_cron_job "${user}" "${work}/mail" || fail "the cron job as ${user} without a collection failed"
  grep -q "^qorl ended with status 3: " "${work}/mail" && grep -q "QORL.DAT" "${work}/mail" ||
    fail "the cron job as ${user} without a collection mails no status and message: $(cat "${work}/mail")"
done
# The way back that the line names: the sample, then the administrator's file and its index.
dpkg_run "${work}/confmiss.log" --install --force-confmiss "${upgrades[1]}" ||
  fail "dpkg -i --force-confmiss failed"
check_installed "after dpkg -i --force-confmiss" "${work}/upgraded.dat" /dev/null
cp "${work}/kept.dat" "${COLLECTION}"
reconfigure "${work}/rebuild.log" || fail "${REBUILD_TIP} failed: $(cat "${work}/rebuild.log")"
check_installed "with the administrator's collection back" "${work}/kept.dat" "${work}/verify-edited"

# --- Remove, then purge ---------------------------------------------------------------------------------
# Leftovers a run makes when the links are broken, or when a build is broken off.
printf 'a stray index\r\n' >"${PROGRAM_DIR}/qorl.idx"
printf 'a new index left behind\r\n' >"${STATE_DIR}/QORL.IDX.new"
echo "--- dpkg -r qorl"
dpkg_run "${work}/remove.log" --remove qorl || fail "dpkg -r failed"
if grep -i 'warning' "${work}/remove.log" >&2; then
  fail "dpkg -r warned (above)"
fi
for path in "${PROGRAM_DIR}" "${GAMES_LINK}"; do
  if [ -e "${path}" ] || [ -L "${path}" ]; then
    fail "dpkg -r left ${path}: $(ls -lA "${path}")"
  fi
done
cmp -s "${work}/kept.dat" "${COLLECTION}" || fail "dpkg -r did not keep the edited ${COLLECTION}"
[ -f "${INDEX}" ] || fail "dpkg -r removed the index, which stays until the purge"
# As debhelper leaves a removed package's units until the purge: masked.
[ "$(readlink /etc/systemd/system/qorl-index.path)" = /dev/null ] ||
  fail "dpkg -r did not mask qorl-index.path as debhelper does"

echo "--- dpkg -P qorl"
dpkg_run "${work}/purge.log" --purge qorl || fail "dpkg -P failed"
if grep -i 'warning' "${work}/purge.log" >&2; then
  fail "dpkg -P warned (above)"
fi
list_paths >"${work}/paths-after"
if ! diff -u "${work}/paths-before" "${work}/paths-after" >&2; then
  fail "the purge did not leave /usr, /etc and /var as they were before the install (above)"
fi
[ "$(package_state)" = not-installed ] || [ -z "$(package_state)" ] ||
  fail "dpkg still knows qorl as $(package_state)"

if [ "${failures}" -gt 0 ]; then
  echo "${failures} check(s) of the package on this machine failed" >&2
  exit 1
fi
echo "the package installs, runs as root and as user ${NOBODY}, keeps the administrator's edit" \
  "and its index through upgrades, and leaves nothing after the purge"
