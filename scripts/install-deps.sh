#!/usr/bin/env bash
# Installs the Debian packages that the build, the program and the tests need,
# only those that are missing. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev libgl-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev libdeflate-dev libgtest-dev libzip-dev
  curl python3 python3-pyftpdlib python3-openssl openssh-server openssh-client
  xvfb xauth fonts-dejavu-core fonts-dejavu-extra fonts-liberation2 fonts-crosextra-carlito
  fonts-crosextra-caladea qt6-translations-l10n
  unzip zip p7zip-full ziptool pigz time libarchive-tools
  dbus desktop-file-utils
  fonts-liberation2 fonts-crosextra-carlito qt6-translations-l10n
  dpkg-dev file binutils clang-format
  libsmbclient-dev rclone apache2 apache2-utils samba smbclient
  qtkeychain-qt6-dev libsecret-1-0 gnome-keyring libsecret-tools
)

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

if [ ${#missing[@]} -eq 0 ]; then
  install_s3rver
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
install_s3rver
