#!/usr/bin/env bash
# Pictures of the window on every tab, of every kind of box the program
# shows, and of the history tab and the restore dialog with real archives,
# taken on a real X server (Xvfb) at the window's own size:
#   bash scripts/screenshots.sh [folder]     (default /tmp/quorvel-shots)
# Builds what is missing first, in build/ or in the folder QUORVEL_BUILD
# names. The tests never run it.
set -euo pipefail
folder=$(realpath -m "${1:-/tmp/quorvel-shots}")
cd "$(dirname "$0")/.."
build=${QUORVEL_BUILD:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j2 --target screenshot_driver
mkdir -p "$folder"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  "$build/tests/screenshot_driver" "$folder"
