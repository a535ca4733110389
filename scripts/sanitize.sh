#!/usr/bin/env bash
# Builds everything with sanitizers in a build folder of its own and runs the
# tests under them:
#   scripts/sanitize.sh address,undefined   every test but those labelled large
#   scripts/sanitize.sh thread              the threaded parts (label threaded): the walk, the zip32
#                                           engine, the upload queue and destinations, the run,
#                                           the job, the restore, the history
# Expects the packages of install-deps.sh. QUORVEL_WERROR=ON in the
# environment (as .ci/run sets it) makes warnings errors.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:?usage: scripts/sanitize.sh address,undefined|thread}
dir=build-$(echo "$kind" | tr ',' '-')
here=$(pwd)
# One job more than the processors, as scripts/build.sh: the compiler waits on the disk now and then.
jobs=$(($(nproc) + 1))

# Line tables only (-g1) and -O1: reports name file and line, and the build
# stays quick.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE="$kind" \
  -DQUORVEL_WERROR="${QUORVEL_WERROR:-OFF}" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" >/dev/null
export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:suppressions=$here/scripts/sanitizers/asan.supp
export LSAN_OPTIONS=suppressions=$here/scripts/sanitizers/lsan.supp:print_suppressions=0
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$here/scripts/sanitizers/tsan.supp

if [ "$kind" = thread ]; then
  cmake --build "$dir" -j"$jobs" --target zip32 zip32_tests upload_tests destination_tests backup_tests \
    job_tests restore_tests history_tests selection_tests
  ctest --test-dir "$dir" -L threaded --output-on-failure --timeout 900 -j2
else
  cmake --build "$dir" -j"$jobs"
  # Three at a time, as scripts/test.sh: most tests wait on a server or a child program.
  ctest --test-dir "$dir" -LE large --output-on-failure --timeout 900 -j3
fi
