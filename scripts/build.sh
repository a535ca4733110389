#!/usr/bin/env bash
# Configures and builds the project (Release) into ./build: everything, or
# only the targets named as arguments. QUORVEL_WERROR=ON in the environment
# (as .ci/run sets it) makes warnings errors; without it they are not.
# QUORVEL_TESTS=OFF leaves the tests out (scripts/run.sh: no GoogleTest).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WERROR="${QUORVEL_WERROR:-OFF}" \
  -DQUORVEL_TESTS="${QUORVEL_TESTS:-ON}"
# One job more than the processors: a compiler waiting on the disk (precompiled
# headers, linking) leaves a processor free otherwise.
jobs=$(($(nproc) + 1))
if [ $# -eq 0 ]; then
  cmake --build build -j"$jobs"
else
  cmake --build build -j"$jobs" --target "$@"
fi
