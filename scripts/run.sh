#!/usr/bin/env bash
# Installs what is missing, builds what the program needs (the window, its
# archive library and reader, the command line; no test nor benchmark), and
# starts Quorvel Backup.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh quorvel_programs
exec build/bin/Quorvel
