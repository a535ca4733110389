#!/usr/bin/env bash
# Installs the Debian packages that the build, the program and the tests need,
# only those that are missing. Runs apt-get as root, or through sudo.
set -euo pipefail

# What to install: "run" the build's and the program's packages (what
# scripts/run.sh needs on a desktop); "test", the default, also every tool and
# server the tests start.
set_name=${1:-test}
case "$set_name" in
  run | test) ;;
  *) echo "usage: scripts/install-deps.sh [run|test]" >&2; exit 2 ;;
esac

# To build the program.
build_packages=(
  cmake g++ make pkg-config
  qt6-base-dev libgl-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev libdeflate-dev libzip-dev
  libsmbclient-dev qtkeychain-qt6-dev
)
# To run it: the fonts its layout maps to, Qt's Portuguese texts, the keyring's
# client library.
run_packages=(
  fonts-dejavu-core fonts-dejavu-extra fonts-liberation2 fonts-crosextra-carlito
  fonts-crosextra-caladea qt6-translations-l10n libsecret-1-0
)
# To test it: GoogleTest, the readers we check archives with, the servers the
# tests start (FTP, SSH, WebDAV, SMB, a keyring on a private bus), the package
# tools and the formatter.
test_packages=(
  libgtest-dev
  curl python3 python3-pyftpdlib python3-openssl openssh-server openssh-client
  xvfb xauth
  unzip zip p7zip-full ziptool pigz time libarchive-tools
  dbus desktop-file-utils
  dpkg-dev file binutils clang-format
  rclone apache2 apache2-utils samba smbclient
  gnome-keyring libsecret-tools
)

packages=("${build_packages[@]}" "${run_packages[@]}")
if [ "$set_name" = test ]; then packages+=("${test_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi

# The S3 tests' server comes from npm; npm itself from Debian when this
# machine has no Node.js of its own.
install_s3rver() {
  if command -v s3rver > /dev/null; then return; fi
  if ! command -v npm > /dev/null; then
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends npm
  fi
  "${as_root[@]}" npm install -g --no-fund --no-audit s3rver@3
}

install_test_servers() {
  if [ "$set_name" = test ]; then install_s3rver; fi
}

if [ ${#missing[@]} -eq 0 ]; then
  install_test_servers
  exit 0
fi

# The SFTP tests start their own sshd: installing openssh-server must not
# start the system's, so services stay down while packages are installed
# (policy-rc.d answering 101), and the policy goes afterwards.
policy=/usr/sbin/policy-rc.d
placed_policy=
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee "$policy" > /dev/null
  "${as_root[@]}" chmod 755 "$policy"
  placed_policy=1
fi
remove_policy() {
  if [ -n "$placed_policy" ]; then "${as_root[@]}" rm -f "$policy"; fi
}
trap remove_policy EXIT

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_test_servers
