#!/usr/bin/env bash
# Configures and builds the project (Release) into ./build: everything, or
# only the targets named as arguments. QUORVEL_WERROR=ON in the environment
# (as .ci/run sets it) makes warnings errors; without it they are not.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WERROR="${QUORVEL_WERROR:-OFF}"
if [ $# -eq 0 ]; then
  cmake --build build -j2
else
  cmake --build build -j2 --target "$@"
fi
