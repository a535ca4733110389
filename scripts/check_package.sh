#!/usr/bin/env bash
# CI: makes the Debian package of the build in ./build, prints its control
# fields and contents, checks that it depends on what the program links and
# loads, and installs it with dpkg into a throw-away root, which must then
# hold the program, its library and SMB module, a valid menu entry, the icon
# and the systemd user units, whose service starts the installed command line.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(bash scripts/build_deb.sh)

echo "== $deb: control fields"
dpkg-deb --field "$deb"
echo "== $deb: contents"
dpkg-deb --contents "$deb"

depends=$(dpkg-deb --field "$deb" Depends)
for package in libqt6widgets6 libqt6dbus6 libcurl4 libzip4 libdeflate0 zlib1g libssl3 \
               libsmbclient qt6-qpa-plugins fonts-liberation2 fonts-crosextra-carlito qt6-translations-l10n; do
  if ! grep -qE "(^|, )$package( |,|$)" <<< "$depends"; then
    echo "the package does not depend on $package" >&2
    exit 1
  fi
done

# The throw-away root has a dpkg database of its own and none of the packages
# the program depends on; dpkg is told so.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
as_user=()
if [ "$(id -u)" -ne 0 ]; then
  as_user=(--force-not-root)
fi
echo "== dpkg --root $root -i $deb"
dpkg --root="$root" --log="$root/dpkg.log" --force-depends "${as_user[@]}" -i "$deb"
dpkg --root="$root" --status quorvel | grep -q '^Status: install ok installed$'
for file in usr/bin/Quorvel usr/bin/quorvel-cli \
            usr/lib/quorvel/libzip32.so usr/lib/quorvel/quorvel-verify \
            usr/lib/quorvel/libquorvel_smb.so \
            usr/share/applications/quorvel.desktop \
            usr/share/icons/hicolor/scalable/apps/quorvel.svg \
            usr/share/icons/hicolor/48x48/apps/quorvel.png \
            usr/lib/systemd/user/quorvel-backup.service usr/lib/systemd/user/quorvel-backup.timer; do
  if [ ! -f "$root/$file" ]; then
    echo "the installed package lacks /$file" >&2
    exit 1
  fi
done
desktop-file-validate "$root/usr/share/applications/quorvel.desktop"
if ! grep -qx 'ExecStart=/usr/bin/quorvel-cli backup' "$root/usr/lib/systemd/user/quorvel-backup.service"; then
  echo "the packaged service does not start /usr/bin/quorvel-cli backup:" >&2
  grep '^ExecStart' "$root/usr/lib/systemd/user/quorvel-backup.service" >&2 || true
  exit 1
fi
echo "== the package installs: $(dpkg --root="$root" -L quorvel | grep -c .) paths"
