#!/usr/bin/env bash
# Runs our archive writer and its peers on the same corpus, one after the
# other, and prints wall time, output size and peak memory of each, then our
# ratios to each peer. Then archives one large file alone to show that our
# peak memory does not grow with the input.
#
#   bench/zip/run_bench.sh [OUT_DIR]
#
# OUT_DIR (default: bench/out, git-ignored) receives the corpus, made once by
# zip32_make_corpus, and the archives. BUILD_DIR (default: build) is the build
# folder holding bin/zip32_driver and bin/libzip32.so. Every tool runs on the
# CPUs listed in BENCH_CPUS (default: 0,1), the two cores the goals are set for.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mkdir -p "${1:-$repo/bench/out}" && cd "${1:-$repo/bench/out}" && pwd)
bin=${BUILD_DIR:-$repo/build}/bin
cpus=${BENCH_CPUS:-0,1}
single_mib=${SINGLE_MIB:-2048}

source "$repo/bench/zip/corpus.sh"
require_tools "$bin/zip32_driver" "$bin/zip32_make_corpus" "$bin/run_parts_driver" zip 7z pigz tar unzip awk /usr/bin/time taskset

ensure_corpus "$bin" "$out"
corpus_bytes=$(du -sb "$out/corpus" | cut -f1)
corpus_files=$(find "$out/corpus" -type f | wc -l)
# Every tool starts from a warm cache. Through a pipe: tar writing to
# /dev/null itself skips reading the files.
tar -cf - -C "$out" corpus | cat >/dev/null

declare -A wall cpu size rss

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# measure NAME OUTPUT COMMAND...: runs COMMAND in $out on $cpus, records its
# wall time (s), CPU time (s, user + system), peak resident memory (KiB) and
# the size of OUTPUT (bytes).
measure() {
  local name=$1 output=$2
  shift 2
  rm -f "$out/$output"
  (cd "$out" && /usr/bin/time -f "%e %M %U %S" -o "$out/$name.time" taskset -c "$cpus" "$@")
  local user system
  read -r wall[$name] rss[$name] user system <"$out/$name.time"
  cpu[$name]=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
  size[$name]=$(stat -c %s "$out/$output")
}

echo "corpus: $((corpus_bytes / 1048576)) MiB in $corpus_files files; CPUs $cpus"
measure ours ours.zip "$bin/zip32_driver" ours.zip "$out/corpus/*.*"
unzip -tq "$out/ours.zip" >/dev/null || { echo "our archive does not test clean" >&2; exit 1; }
# The run's own parts around the writer: the walk that sizes the sources for
# the progress bar, and the read-back by libzip.
parts=$(taskset -c "$cpus" "$bin/run_parts_driver" "$out/ours.zip" "$out/corpus/*.*")
walk_s=$(awk '$1 == "walk" { print $2 }' <<< "$parts")
verify_s=$(awk '$1 == "verify" { print $2 }' <<< "$parts")
export ZIP32_PASSWORD=bench-password  # the driver's -e reads it from here
measure ours_aes ours_aes.zip "$bin/zip32_driver" -e ours_aes.zip "$out/corpus/*.*"
7z t -p"$ZIP32_PASSWORD" "$out/ours_aes.zip" >/dev/null || { echo "our encrypted archive does not test clean" >&2; exit 1; }
measure zip zip.zip zip -r -6 -q zip.zip corpus
measure 7z 7z.zip sh -c '7z a -tzip -mx=5 -mmt=2 7z.zip corpus >/dev/null'
measure pigz pigz.tar.gz sh -c 'tar -cf - corpus | pigz -6 -p 2 >pigz.tar.gz'

printf '\n%-28s %10s %10s %14s %12s\n' tool "wall s" "cpu s" "output bytes" "peak MiB"
for name in ours ours_aes zip 7z pigz; do
  printf '%-28s %10s %10s %14s %12s\n' "$name" "${wall[$name]}" "${cpu[$name]}" "${size[$name]}" \
    "$(ratio "${rss[$name]}" 1024)"
done

echo
echo "wall time  ours / zip -r -6:           $(ratio "${wall[ours]}" "${wall[zip]}")   (goal <= 0.17)"
echo "wall time  ours / tar | pigz -6 -p 2:  $(ratio "${wall[ours]}" "${wall[pigz]}")   (goal <= 0.7)"
echo "wall time  ours / 7z -mx=5 -mmt=2:     $(ratio "${wall[ours]}" "${wall[7z]}")"
echo "cpu time   ours / zip -r -6:           $(ratio "${cpu[ours]}" "${cpu[zip]}")   (about twice the wall ratio on two idle cores)"
echo "size       ours / zip -r -6:           $(ratio "${size[ours]}" "${size[zip]}")   (goal <= 1.01)"
echo "size       ours / 7z -mx=5:            $(ratio "${size[ours]}" "${size[7z]}")"
echo "size       ours / tar | pigz -6:       $(ratio "${size[ours]}" "${size[pigz]}")"
echo "peak memory, ours on the corpus:       $(ratio "${rss[ours]}" 1024) MiB   (goal < 100)"
echo "sources' walk / ours:                  $(ratio "$walk_s" "${wall[ours]}")   (goal <= 0.05; ${walk_s} s)"
echo "verification by libzip / ours:         $(ratio "$verify_s" "${wall[ours]}")   (goal <= 0.25; ${verify_s} s)"
echo "wall time  encrypted / plain (corpus):  $(ratio "${wall[ours_aes]}" "${wall[ours]}")"
echo "encryption cost per file entry (key derivation, bound by the format): $(awk -v a="${wall[ours_aes]}" -v b="${wall[ours]}" -v n="$corpus_files" 'BEGIN { printf "%.3f", (a - b) * 1000 / n }') ms"

rm -f "$out/zip.zip" "$out/7z.zip" "$out/pigz.tar.gz" "$out/ours_aes.zip"
mkdir -p "$out/single"
if [ ! -f "$out/single/big.dump" ] || [ "$(stat -c %s "$out/single/big.dump")" -ne $((single_mib * 1048576)) ]; then
  "$bin/zip32_make_corpus" single "$out/single/big.dump" "$single_mib"
fi
measure single single.zip "$bin/zip32_driver" single.zip "$out/single/big.dump"
echo "peak memory, ours on one ${single_mib} MiB file: $(ratio "${rss[single]}" 1024) MiB   (goal < 100; ${wall[single]} s, ${size[single]} bytes)"
measure single_aes single_aes.zip "$bin/zip32_driver" -e single_aes.zip "$out/single/big.dump"
echo "wall time  encrypted / plain (one ${single_mib} MiB file): $(ratio "${wall[single_aes]}" "${wall[single]}")   (goal <= 1.10)"
rm -f "$out/single.zip" "$out/single_aes.zip"
