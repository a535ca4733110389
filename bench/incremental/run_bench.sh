#!/usr/bin/env bash
# Times quorvel-cli backup on a copy of the writer benchmark's corpus:
#   a full run of the full setting (no catalogue), a full run of the
#   incremental setting (with its catalogue), then, after change_corpus.py
#   changed about 1% of the bytes, an incremental run;
# and prints wall time and archive size of each, then the ratios against the
# goals: the incremental run at most 0.05x the full run's time and 0.03x its
# size; the catalogue at most 1.02x a full run's time and size.
#
#   bench/incremental/run_bench.sh [OUT_DIR]
#
# OUT_DIR (default: bench/out, git-ignored) holds the corpus of bench/zip
# (made when missing) and a copy of it that this benchmark changes.
# BUILD_DIR (default: build) is the build folder, BENCH_CPUS (default: 0,1)
# the CPUs the runs use.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mkdir -p "${1:-$repo/bench/out}" && cd "${1:-$repo/bench/out}" && pwd)
bin=${BUILD_DIR:-$repo/build}/bin
cpus=${BENCH_CPUS:-0,1}

source "$repo/bench/zip/corpus.sh"
require_tools "$bin/quorvel-cli" "$bin/zip32_make_corpus" python3 awk /usr/bin/time taskset
ensure_corpus "$bin" "$out"

work="$out/incremental"
rm -rf "$work" && mkdir -p "$work/config" "$work/primary"
cp -a "$out/corpus" "$work/corpus"
trap 'rm -rf "$work"' EXIT

declare -A wall size
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

settings() {  # settings KIND: the primary folder, the corpus as the list, the backup kind
  printf '[BASICO]\r\nDESTINO_PRINCIPAL=%s\r\n[GERAL]\r\nNOME_DO_ARQUIVO=1\r\nTIPO_BACKUP=%s\r\nCOMPLETO_A_CADA=100\r\n' \
    "$work/primary" "$1" > "$work/config/Quorvel.ini"
  printf '%s\r\n' "$work/corpus" > "$work/config/arquivos.ini"
}

# measure NAME: one run; its wall time and the size of the archive it made.
measure() {
  local before
  before=$(ls "$work/primary")
  sync
  /usr/bin/time -f "%e" -o "$work/$1.time" taskset -c "$cpus" \
    "$bin/quorvel-cli" --config "$work/config" backup 2>/dev/null
  wall[$1]=$(cat "$work/$1.time")
  local made
  made=$(comm -13 <(echo "$before") <(ls "$work/primary"))
  size[$1]=$(stat -c %s "$work/primary/$made")
  echo "$1: $made"
}

settings 0
measure full_plain
rm -f "$work/primary"/*
settings 2
measure full_catalogue
python3 "$repo/bench/incremental/change_corpus.py" "$work/corpus"
measure incremental

printf '\n%-16s %10s %14s\n' run "wall s" "archive bytes"
for name in full_plain full_catalogue incremental; do
  printf '%-16s %10s %14s\n' "$name" "${wall[$name]}" "${size[$name]}"
done
echo
echo "incremental / full, time:      $(ratio "${wall[incremental]}" "${wall[full_catalogue]}")   (goal <= 0.05)"
echo "incremental / full, size:      $(ratio "${size[incremental]}" "${size[full_catalogue]}")   (goal <= 0.03)"
echo "catalogue: full run, time:     $(ratio "${wall[full_catalogue]}" "${wall[full_plain]}")   (goal <= 1.02)"
echo "catalogue: full run, size:     $(ratio "${size[full_catalogue]}" "${size[full_plain]}")   (goal <= 1.02)"
