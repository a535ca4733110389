#!/usr/bin/env bash
# Installs what is missing, builds, makes the Debian package and installs it
# with apt-get (as root, or through sudo), which brings in the packages it
# depends on. Quorvel then starts from the desktop's menu, or as `Quorvel`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
deb=$(bash scripts/build_deb.sh)

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get install -y --no-install-recommends "$PWD/$deb"
