#!/usr/bin/env bash
# Makes the Debian package of the build in ./build (scripts/build.sh) with
# cpack, into build/package, and prints the package's path; cpack's own
# report goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
rm -rf build/package
cpack --config build/CPackConfig.cmake -G DEB -B build/package >&2
ls build/package/*.deb
