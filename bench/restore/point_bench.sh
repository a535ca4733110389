#!/usr/bin/env bash
# Restores a restore point of many small files and the same archive without
# its catalogue, and prints wall time, CPU time and peak memory of each and
# their ratio (goal: the point at most 1.5x the plain archive):
#   point:  quorvel-cli restore ARCHIVE        (the catalogue's items, by holder)
#   plain:  quorvel-cli restore ARCHIVE-COPY   (its entries, no catalogue)
#
#   bench/restore/point_bench.sh [OUT_DIR]
#
# OUT_DIR (default: bench/out, git-ignored) receives the tree (FILES files of
# 64 bytes, default 200000, in folders of 1000), the settings folder, the
# archives and the restored trees. The archive is made by `quorvel-cli
# backup` with incremental settings (its first run: a full archive with a
# catalogue); the copy without the catalogue by `zip -d`. BUILD_DIR (default:
# build) is the build folder, BENCH_CPUS (default: 0,1) the CPUs every run
# uses.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mkdir -p "${1:-$repo/bench/out}" && cd "${1:-$repo/bench/out}" && pwd)
bin=${BUILD_DIR:-$repo/build}/bin
cpus=${BENCH_CPUS:-0,1}
files=${FILES:-200000}

for tool in "$bin/quorvel-cli" "$bin/quorvel-verify" zip python3 /usr/bin/time taskset; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$out/point
tree=$work/tree
config=$work/config
primary=$work/primary
restored=$work/restored
trap 'rm -rf "$restored"' EXIT

if [ "$(cat "$work/files" 2>/dev/null)" != "$files" ]; then
  rm -rf "$work" && mkdir -p "$tree" "$config" "$primary"
  python3 - "$tree" "$files" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for n in range(count):
    folder = os.path.join(root, "pasta%04d" % (n // 1000))
    if n % 1000 == 0:
        os.makedirs(folder)
    with open(os.path.join(folder, "arquivo%06d.txt" % n), "w") as f:
        f.write(("%06d " % n) * 9 + "\n")
PY
  printf '[BASICO]\r\nDESTINO_PRINCIPAL=%s\r\n[GERAL]\r\nNOME_DO_ARQUIVO=2\r\nTIPO_BACKUP=2\r\nCOMPLETO_A_CADA=7\r\n' \
    "$primary" >"$config/Quorvel.ini"
  printf '%s\r\n' "$tree" >"$config/arquivos.ini"
  "$bin/quorvel-cli" --config "$config" backup
  point=$(ls "$primary"/Backup_*.zip | head -1)
  cp "$point" "$work/plain.zip"
  zip -q -d "$work/plain.zip" '.quorvel/*'
  echo "$files" >"$work/files"
fi
point=$(ls "$primary"/Backup_*.zip | head -1)

declare -A wall cpu rss
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# measure NAME ARCHIVE: restores ARCHIVE on $cpus into an empty $restored and
# records its wall time (s), CPU time (s) and peak resident memory (KiB).
measure() {
  local name=$1 user system
  rm -rf "$restored" && mkdir -p "$restored"
  sync
  /usr/bin/time -f "%e %M %U %S" -o "$work/$name.time" taskset -c "$cpus" \
    "$bin/quorvel-cli" --config "$config" restore "$2" --to "$restored"
  read -r wall[$name] rss[$name] user system <"$work/$name.time"
  cpu[$name]=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
  diff -r "$tree" "$restored/${tree#/}" >/dev/null || { echo "$name: the restore differs from the tree" >&2; exit 1; }
}

echo "point: $(basename "$point"), $files files; CPUs $cpus"
measure point "$point"
measure plain "$work/plain.zip"

printf '\n%-8s %10s %10s %12s\n' run "wall s" "cpu s" "peak MiB"
for name in point plain; do
  printf '%-8s %10s %10s %12s\n' "$name" "${wall[$name]}" "${cpu[$name]}" "$(ratio "${rss[$name]}" 1024)"
done
echo
echo "point / plain:   $(ratio "${wall[point]}" "${wall[plain]}")   (goal <= 1.5)"
