#!/usr/bin/env bash
# Restores the archive of the writer benchmark's corpus with quorvel-cli and
# with its peers, one after the other, and prints wall time, CPU time and peak
# memory of each, then our ratios:
#   full restore, plain:      quorvel-cli restore  vs  unzip -o -q
#   full restore, encrypted:  quorvel-cli restore  vs  7z x
#   one file:                 quorvel-cli restore ARCHIVE FILE  vs  unzip -o ARCHIVE FILE
#
#   bench/restore/run_bench.sh [OUT_DIR]
#
# OUT_DIR (default: bench/out, git-ignored) holds the corpus of bench/zip
# (made here when missing) and receives the archives and the restored trees.
# BUILD_DIR (default: build) is the build folder, BENCH_CPUS (default: 0,1)
# the CPUs every tool runs on.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mkdir -p "${1:-$repo/bench/out}" && cd "${1:-$repo/bench/out}" && pwd)
bin=${BUILD_DIR:-$repo/build}/bin
cpus=${BENCH_CPUS:-0,1}

source "$repo/bench/zip/corpus.sh"
require_tools "$bin/quorvel-cli" "$bin/zip32_driver" "$bin/zip32_make_corpus" unzip 7z awk /usr/bin/time taskset

ensure_corpus "$bin" "$out"
export ZIP32_PASSWORD=bench-password  # the driver's -e reads it from here
(cd "$out" && "$bin/zip32_driver" restore_plain.zip "$out/corpus/*.*" \
  && "$bin/zip32_driver" -e restore_aes.zip "$out/corpus/*.*")

# A settings folder of the benchmark's own: quorvel-cli writes its history there.
config=$(mktemp -d)
trap 'rm -rf "$config" "$out/restored"' EXIT
# One file in the middle of the archive's central directory.
one=$(unzip -Z1 "$out/restore_plain.zip" | grep -v '/$' | awk '{ a[NR] = $0 } END { print a[int(NR / 2)] }')

declare -A wall cpu rss
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# measure NAME COMMAND...: runs COMMAND on $cpus into an empty $out/restored
# and records its wall time (s), CPU time (s) and peak resident memory (KiB).
measure() {
  local name=$1
  shift
  rm -rf "$out/restored" && mkdir -p "$out/restored"
  sync
  (cd "$out" && /usr/bin/time -f "%e %M %U %S" -o "$out/$name.time" taskset -c "$cpus" "$@")
  local user system
  read -r wall[$name] rss[$name] user system <"$out/$name.time"
  cpu[$name]=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
}

cli=("$bin/quorvel-cli" --config "$config" restore --to "$out/restored" --overwrite)

echo "archive: $(stat -c %s "$out/restore_plain.zip") bytes, $(unzip -Z1 "$out/restore_plain.zip" | wc -l) entries; CPUs $cpus"
measure ours "${cli[@]}" restore_plain.zip
diff -r "$out/corpus" "$out/restored/${out#/}/corpus" >/dev/null || { echo "our restore differs from the corpus" >&2; exit 1; }
measure unzip unzip -o -q restore_plain.zip -d "$out/restored"
measure ours_aes sh -c "printf '%s\n' \"\$ZIP32_PASSWORD\" | \"$bin/quorvel-cli\" --config \"$config\" restore restore_aes.zip --to \"$out/restored\" --overwrite --password-stdin"
diff -r "$out/corpus" "$out/restored/${out#/}/corpus" >/dev/null || { echo "our encrypted restore differs from the corpus" >&2; exit 1; }
measure 7z sh -c "7z x -y -p\"\$ZIP32_PASSWORD\" -o\"$out/restored\" restore_aes.zip >/dev/null"
measure ours_one "${cli[@]}" restore_plain.zip "$one"
measure unzip_one unzip -o -q restore_plain.zip "$one" -d "$out/restored"

printf '\n%-12s %10s %10s %12s\n' tool "wall s" "cpu s" "peak MiB"
for name in ours unzip ours_aes 7z ours_one unzip_one; do
  printf '%-12s %10s %10s %12s\n' "$name" "${wall[$name]}" "${cpu[$name]}" "$(ratio "${rss[$name]}" 1024)"
done
echo
echo "full restore  ours / unzip -o -q:   $(ratio "${wall[ours]}" "${wall[unzip]}")   (goal <= 0.5)"
echo "encrypted     ours / 7z x:          $(ratio "${wall[ours_aes]}" "${wall[7z]}")"
echo "one file      ours / unzip FILE:    $(ratio "${wall[ours_one]}" "${wall[unzip_one]}")   (goal <= 1)"
echo "peak memory   ours, largest:        $(ratio "$(printf '%s\n' "${rss[ours]}" "${rss[ours_aes]}" "${rss[ours_one]}" | sort -n | tail -1)" 1024) MiB   (goal < 100)"
