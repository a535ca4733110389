#!/usr/bin/env bash
# Installs what is missing of the build's and the program's packages (none of
# the test servers), builds what the program needs (the window, its archive
# library and reader, the command line; no test nor benchmark, so GoogleTest
# is not needed), and starts Quorvel Backup.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
QUORVEL_TESTS=OFF bash scripts/build.sh quorvel_programs
exec build/bin/Quorvel
