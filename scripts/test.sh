#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Tests never need a
# display or a person: widgets run on Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# Three at a time on two processors: most tests wait on a server or a child
# program for much of their time.
ctest --test-dir build --output-on-failure --timeout 900 -j3
