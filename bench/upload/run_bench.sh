#!/usr/bin/env bash
# Upload throughput on loopback: our FtpClient against `curl -T`, the same
# 1 GiB file, the same pyftpdlib server, passive mode (PASV) for both.
# Each side runs RUNS times, alternating; the best time of each counts.
# Usage: bench/upload/run_bench.sh [BUILD_DIR] (default: build)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build}
driver=$build/bin/upload_driver
runs=${RUNS:-3}
size_mib=${SIZE_MIB:-1024}

[ -x "$driver" ] || { echo "no $driver: build the upload_driver target" >&2; exit 1; }

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/server"
echo "Writing a ${size_mib} MiB file of random bytes..."
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/archive.zip"

/usr/bin/python3 "$repo/tests/support/ftp_server.py" --root "$work/server" > "$work/port" 2> "$work/server.log" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -n1 "$work/port")
[ -n "$port" ] || { echo "the FTP server did not start" >&2; cat "$work/server.log" >&2; exit 1; }

# The test server's writer; the password stays off command lines.
user=writer
password="w pass 1"
printf 'machine 127.0.0.1 login %s password "%s"\n' "$user" "$password" > "$work/netrc"

ours() {
  QUORVEL_FTP_PASSWORD="$password" "$driver" "127.0.0.1:$port" "$user" "$work/archive.zip" ours.zip
  cmp -s "$work/archive.zip" "$work/server/ours.zip" || { echo "our upload differs" >&2; exit 1; }
  rm -f "$work/server/ours.zip"
}
theirs() {
  curl -sS --netrc-file "$work/netrc" --ftp-pasv --disable-epsv -o /dev/null \
       -w '%{time_total}\n' -T "$work/archive.zip" "ftp://127.0.0.1:$port/curl.zip"
  cmp -s "$work/archive.zip" "$work/server/curl.zip" || { echo "curl's upload differs" >&2; exit 1; }
  rm -f "$work/server/curl.zip"
}

best_ours=
best_curl=
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
for run in $(seq "$runs"); do
  t_ours=$(ours)
  t_curl=$(theirs)
  echo "run $run: FtpClient ${t_ours} s, curl -T ${t_curl} s"
  best_ours=$(min "$best_ours" "$t_ours")
  best_curl=$(min "$best_curl" "$t_curl")
done

awk -v mib="$size_mib" -v ours="$best_ours" -v curl="$best_curl" 'BEGIN {
  printf "FtpClient: %.1f MiB/s (%.3f s)\n", mib / ours, ours
  printf "curl -T:   %.1f MiB/s (%.3f s)\n", mib / curl, curl
  printf "ratio (FtpClient / curl throughput): %.2f (goal: at least 0.90)\n", curl / ours
}'
