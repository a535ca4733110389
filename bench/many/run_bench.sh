#!/usr/bin/env bash
# Backs up and restores a generated tree of BENCH_FILES files (default
# 1,000,000) with quorvel-cli (incremental runs, read-back on) and with
# restic, row by row on the same tree and the same CPUs, and prints wall time
# and peak memory of every process of each row, then the ratios against the
# goals: every row at most 0.5x restic's time (the full restore at most
# 1.0x), our largest process at most restic's largest in the row. README.md
# lists the rows and the options (ROWS, CHAIN, SCALING).
#
#   bench/many/run_bench.sh [OUT_DIR]
#
# OUT_DIR (default: bench/out, git-ignored) receives OUT_DIR/many: the tree,
# a portable copy of the program with its settings, its archives, restic's
# repository and the logs, all made again on each run. BUILD_DIR (default:
# build) is the build folder, BENCH_CPUS (default: the first two CPUs this
# shell may use) the CPUs every run and the tree's generator use, RESTIC
# (default: restic) the restic program.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mkdir -p "${1:-$repo/bench/out}" && cd "${1:-$repo/bench/out}" && pwd)
bin=${BUILD_DIR:-$repo/build}/bin
files=${BENCH_FILES:-1000000}
seed=${BENCH_SEED:-2026}
rows=${ROWS:-full same change restore one small}
chain=${CHAIN:-0}

source "$repo/bench/zip/corpus.sh"
require_tools "$bin/quorvel-cli" "$bin/quorvel-verify" "$bin/libzip32.so" "$bin/many_tree" \
  python3 awk cmp diff du df flock /usr/bin/time taskset
cpus=${BENCH_CPUS:-$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')}
restic=${RESTIC:-restic}
with_restic=1
if ! command -v "$restic" >/dev/null; then
  echo "$restic is not installed (apt-get install restic): our rows run alone" >&2
  with_restic=0
fi

work=$out/many
tree=$work/tree
restored=$work/restored
logs=$work/logs
fail() {
  echo "$*" >&2
  exit 1
}

# Every run makes $work again: one at a time.
exec 9>"$out/many.lock"
flock -n 9 || fail "another run of this benchmark uses $work"
export RESTIC_REPOSITORY=$work/restic RESTIC_PASSWORD_FILE=$work/restic.password \
  RESTIC_CACHE_DIR=$work/restic-cache

declare -A ours_s ours_mb restic_s restic_mb processes

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
wanted() { [[ " $rows " == *" $1 "* ]]; }

# fresh_tree N: an empty OUT_DIR/many with a tree of N files, the program's
# portable copy (its read-back timed by a wrapper) and an empty restic
# repository.
fresh_tree() {
  rm -rf "$work" && mkdir -p "$work/bin" "$work/primary" "$logs"
  local free_kib
  free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
  # The tree, our archives, restic's repository and a restored tree: about
  # 8 KiB each per file, on a tree that averages 6 KiB of data a file.
  [ "$free_kib" -gt $(($1 * 32)) ] || fail "$work: $((free_kib / 1024)) MiB free, $(($1 * 32 / 1024)) MiB needed"
  cp "$bin/quorvel-cli" "$bin/libzip32.so" "$work/bin/"
  cp "$bin/quorvel-verify" "$work/bin/quorvel-verify.real"
  # The run starts quorvel-verify from its own folder: this one times it.
  printf '#!/bin/bash\nexec /usr/bin/time -a -f "verify %%e %%M %%U %%S" -o %q "$(dirname "$0")/quorvel-verify.real" "$@"\n' \
    "$work/verify.log" >"$work/bin/quorvel-verify"
  chmod +x "$work/bin/quorvel-verify"
  printf '[BASICO]\r\nDESTINO_PRINCIPAL=%s\r\n[GERAL]\r\nNOME_DO_ARQUIVO=1\r\nTIPO_BACKUP=2\r\nCOMPLETO_A_CADA=999\r\nVERIFICAR=S\r\n' \
    "$work/primary" >"$work/bin/Quorvel.ini"
  printf '%s\r\n' "$tree" >"$work/bin/arquivos.ini"
  if [ "$with_restic" = 1 ]; then
    (umask 077 && head -c 32 /dev/urandom | base64 >"$RESTIC_PASSWORD_FILE")
    "$restic" init --quiet >/dev/null
  fi
  echo "making $1 files in $tree ..."
  /usr/bin/time -f "%e" -o "$logs/make.time" taskset -c "$cpus" "$bin/many_tree" make "$tree" "$1" "$seed"
  echo "tree: $1 files, $(du -sh --apparent-size "$tree" | cut -f1) in $(find "$tree" -type d | wc -l) folders, made in $(cat "$logs/make.time") s; CPUs $cpus"
}

warm() {
  find "$tree" -type f -print0 | xargs -0 -r cat >/dev/null
}

# ours NAME ARGS...: quorvel-cli ARGS on $cpus; a line "cli|verify WALL_S
# PEAK_KIB USER_S SYSTEM_S" for it and each read-back it started, in
# $logs/NAME.ours.
ours() {
  local name=$1
  shift
  : >"$work/verify.log"
  sync
  /usr/bin/time -f "cli %e %M %U %S" -o "$logs/$name.ours" taskset -c "$cpus" \
    "$work/bin/quorvel-cli" "$@" >"$logs/$name.ours.out" 2>&1 ||
    fail "$name: quorvel-cli $* failed: $(tail -n 20 "$logs/$name.ours.out")"
  grep '^verify ' "$work/verify.log" >>"$logs/$name.ours" || [ $? -eq 1 ]
}

# theirs NAME ARGS...: restic ARGS on $cpus, its line in $logs/NAME.restic.
theirs() {
  local name=$1
  shift
  sync
  /usr/bin/time -f "restic %e %M %U %S" -o "$logs/$name.restic" taskset -c "$cpus" \
    "$restic" "$@" >"$logs/$name.restic.out" 2>&1 ||
    fail "$name: restic $* failed: $(tail -n 20 "$logs/$name.restic.out")"
}

# record NAME: the row's figures from its logs.
record() {
  local name=$1 side
  ours_s[$name]=$(awk '$1 == "cli" { print $2 }' "$logs/$name.ours")
  ours_mb[$name]=$(awk '$3 > m { m = $3 } END { printf "%.0f", m / 1024 }' "$logs/$name.ours")
  processes[$name]=""
  for side in ours restic; do
    [ -f "$logs/$name.$side" ] || continue
    processes[$name]+=$(awk '{ printf "%s %s s %.0f MB (cpu %.2f s); ", $1, $2, $3 / 1024, $4 + $5 }' "$logs/$name.$side")
  done
  if [ -f "$logs/$name.restic" ]; then
    restic_s[$name]=$(awk '{ print $2 }' "$logs/$name.restic")
    restic_mb[$name]=$(awk '{ printf "%.0f", $3 / 1024 }' "$logs/$name.restic")
  fi
}

backup() {
  ours "$1" backup
  if [ "$with_restic" = 1 ]; then theirs "$1" backup "$tree"; fi
}

# The full run of each: the tree's bytes read into the page cache before
# each, so that neither finds it colder for what ran before.
full_backup() {
  warm
  ours "$1" backup
  if [ "$with_restic" = 1 ]; then
    warm
    theirs "$1" backup "$tree"
  fi
}

newest_archive() {
  ls -t "$work/primary"/Backup_*.zip | awk 'NR == 1'
}

# A file from the middle of the walk: most likely unchanged since the full
# run, so our newest point finds it in the chain's first archive.
middle_file() {
  find "$tree" -type f -size +1k | awk '{ line[NR] = $0 } END { print line[int((NR + 1) / 2)] }'
}

empty_restored() {
  rm -rf "$restored" && mkdir -p "$restored"
}

# same_tree WHO: the restored tree is the tree.
same_tree() {
  diff -r "$tree" "$restored$tree" >"$logs/diff.out" 2>&1 ||
    fail "$1's restore differs from the tree: $(head -n 5 "$logs/diff.out")"
}

restore_all() {
  local newest
  newest=$(newest_archive)
  empty_restored
  ours "$1" restore "$newest" --to "$restored"
  same_tree ours
  if [ "$with_restic" = 1 ]; then
    empty_restored
    theirs "$1" restore latest --target "$restored"
    same_tree restic
  fi
  rm -rf "$restored"
}

restore_one() {
  local newest one
  newest=$(newest_archive)
  one=$(middle_file)
  echo "$1: $one"
  empty_restored
  ours "$1" restore "$newest" "$one" --to "$restored"
  cmp -s "$one" "$restored$one" || fail "$1: our restore of $one differs"
  if [ "$with_restic" = 1 ]; then
    empty_restored
    theirs "$1" restore latest --target "$restored" --include "$one"
    cmp -s "$one" "$restored$one" || fail "$1: restic's restore of $one differs"
  fi
  rm -rf "$restored"
}

# row NAME STEP: STEP NAME (ours, then restic) and its figures.
row() {
  echo "row $1 ..."
  "$2" "$1"
  record "$1"
}

goal_of() {
  case $1 in
    restore) echo 1.0 ;;
    *) echo 0.5 ;;
  esac
}

print_table() {
  local name r_s r_mb time_ratio mem_ratio missed
  printf '\n%-8s %9s %8s %9s %9s %7s %7s %9s  %s\n' row "ours s" "ours MB" "restic s" "restic MB" ratio goal "MB ratio" missed
  for name in "$@"; do
    [ -n "${ours_s[$name]:-}" ] || continue
    r_s=${restic_s[$name]:--} r_mb=${restic_mb[$name]:--} time_ratio=- mem_ratio=- missed=""
    if [ "$r_s" != - ]; then
      time_ratio=$(ratio "${ours_s[$name]}" "$r_s")
      mem_ratio=$(ratio "${ours_mb[$name]}" "$r_mb")
      above "$time_ratio" "$(goal_of "$name")" && missed+="time "
      above "$mem_ratio" 1 && missed+="memory"
    fi
    printf '%-8s %9s %8s %9s %9s %7s %7s %9s  %s\n' "$name" "${ours_s[$name]}" "${ours_mb[$name]}" \
      "$r_s" "$r_mb" "$time_ratio" "<=$(goal_of "$name")" "$mem_ratio" "$missed"
  done
  echo "(goals: ratio = ours s / restic s at most the goal; MB ratio = our largest process / restic's, at most 1)"
  echo
  echo "every process (wall, peak memory, CPU):"
  for name in "$@"; do
    [ -n "${processes[$name]:-}" ] && echo "  $name: ${processes[$name]}"
  done
  return 0
}

# The size of an incremental archive after REWRITE files changed, beyond
# those files' compressed data: its catalogue, headers and directory.
small_row() {
  "$bin/many_tree" change "$tree" "$files" "$seed" 2 100 0 0
  ours small backup
  record small
  local archive
  archive=$(newest_archive)
  python3 - "$archive" <<'PY'
import os, sys, zipfile
path = sys.argv[1]
with zipfile.ZipFile(path) as archive:
    items = archive.infolist()
data = sum(i.compress_size for i in items if not i.filename.startswith(".quorvel/") and not i.is_dir())
catalogue = sum(i.compress_size for i in items if i.filename.startswith(".quorvel/"))
beyond = os.path.getsize(path) - data
print(f"\nafter 100 changed files: {os.path.basename(path)}, {os.path.getsize(path)} bytes, "
      f"{len(items)} entries, the files' data {data} bytes, catalogue {catalogue} bytes (compressed)")
print(f"beyond the files' data: {beyond / 1e6:.3f} MB   (goal <= 1 MB)")
PY
  echo "  small: ${processes[small]}"
}

# chain_rows N: N runs with nothing changed, one after the other, then one
# file from the newest point of that chain.
chain_rows() {
  local n
  echo "chain of $1 runs ..."
  for n in $(seq 1 "$1"); do
    ours "chain$n" backup
    record "chain$n"
  done
  local one
  one=$(middle_file)
  empty_restored
  ours chain_one restore "$(newest_archive)" "$one" --to "$restored"
  cmp -s "$one" "$restored$one" || fail "chain: our restore of $one differs"
  rm -rf "$restored"
  record chain_one
  printf '\n%-10s %9s %8s\n' "chain run" "ours s" "ours MB"
  for n in 1 "$1"; do printf '%-10s %9s %8s\n' "$n" "${ours_s[chain$n]}" "${ours_mb[chain$n]}"; done
  echo "every run (s/MB): $(for n in $(seq 1 "$1"); do printf '%s/%s ' "${ours_s[chain$n]}" "${ours_mb[chain$n]}"; done)"
  echo "run $1 / run 1: time $(ratio "${ours_s[chain$1]}" "${ours_s[chain1]}"), memory $(ratio "${ours_mb[chain$1]}" "${ours_mb[chain1]}")   (goal <= 1.10)"
  echo "one file from the newest point of the chain: ${ours_s[chain_one]} s, ${ours_mb[chain_one]} MB   (goal <= 0.5 s)"
}

# scaling_table N...: our no-change and 1% rows on a tree of each size, per file.
scaling_table() {
  local n with=$with_restic
  with_restic=0
  local table
  table=$(printf '%-9s %9s %8s %8s %8s %9s %8s %8s %8s' files "same s" "same MB" "us/file" "KB/file" "1% s" "1% MB" "us/file" "KB/file")
  for n in "$@"; do
    files=$n
    fresh_tree "$n"
    full_backup "full_$n"
    backup "same_$n"
    record "same_$n"
    "$bin/many_tree" change "$tree" "$n" "$seed" 1 $((n / 100)) $((n / 1000 + 1)) $((n / 1000 + 1))
    backup "change_$n"
    record "change_$n"
    table+=$'\n'$(awk -v n="$n" -v s="${ours_s[same_$n]}" -v m="${ours_mb[same_$n]}" \
      -v cs="${ours_s[change_$n]}" -v cm="${ours_mb[change_$n]}" 'BEGIN {
        printf "%-9d %9.2f %8d %8.2f %8.2f %9.2f %8d %8.2f %8.2f", n, s, m, s * 1e6 / n, m * 1024 / n,
          cs, cm, cs * 1e6 / n, cm * 1024 / n }')
  done
  with_restic=$with
  printf '\n%s\n' "$table"
  echo "(time and memory grow at most linearly: the per-file columns do not grow with the files)"
}

main_rows() {
  fresh_tree "$files"
  row full full_backup
  if wanted same; then for n in 1 2 3; do row "same$n" backup; done; fi
  if wanted change; then
    "$bin/many_tree" change "$tree" "$files" "$seed" 1 $((files / 100)) $((files / 1000 + 1)) $((files / 1000 + 1))
    row change backup
  fi
  if wanted restore; then row restore restore_all; fi
  if wanted one; then row one restore_one; fi
  print_table full same1 same2 same3 change restore one
  if wanted small; then small_row; fi
  if [ "$chain" -gt 0 ]; then chain_rows "$chain"; fi
}

if [ "${SCALING:-0}" = 1 ]; then
  scaling_table ${SCALING_FILES:-20000 100000 300000 1000000}
else
  main_rows
fi
