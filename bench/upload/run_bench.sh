#!/usr/bin/env bash
# Upload throughput on loopback: our FtpClient against curl with the same
# protocol, the same 1 GiB file and the same server, for each transport:
#   ftp   pyftpdlib, passive mode (PASV)
#   ftps  pyftpdlib with explicit TLS on control and data, the key pinned
#   sftp  OpenSSH's sshd with its built-in SFTP server, the host key pinned
#         (needs root: it makes a throw-away user, removed at the end)
# Each side runs RUNS times, alternating; the best time of each counts.
# Usage: bench/upload/run_bench.sh [BUILD_DIR] (default: build)
#        TRANSPORTS="ftp ftps sftp" RUNS=3 SIZE_MIB=1024 change the defaults.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build}
driver=$build/bin/upload_driver
runs=${RUNS:-3}
size_mib=${SIZE_MIB:-1024}
transports=${TRANSPORTS:-ftp ftps sftp}

[ -x "$driver" ] || { echo "no $driver: build the upload_driver target" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
pids=()
user_made=
cleanup() {
  for pid in "${pids[@]}"; do { kill "$pid"; wait "$pid"; } 2>/dev/null || true; done
  if [ -n "$user_made" ]; then userdel -f "$user_made" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "Writing a ${size_mib} MiB file of random bytes..."
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/archive.zip"

wait_for_line() {  # FILE: waits until FILE has a first line
  for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done
  return 1
}

# Starts the FTP test server, with "--tls" for FTPS; sets port, key, folder.
start_ftp() {
  folder=$work/ftp$1
  mkdir -p "$folder" "$work/tls"
  /usr/bin/python3 "$repo/tests/support/ftp_server.py" --root "$folder" $2 \
    > "$work/ftp$1.out" 2> "$work/ftp$1.log" &
  pids+=($!)
  wait_for_line "$work/ftp$1.out" || { cat "$work/ftp$1.log" >&2; exit 1; }
  sleep 0.5
  port=$(head -n1 "$work/ftp$1.out")
  key=$(sed -n 's/^KEY //p' "$work/ftp$1.out")
  user=writer
  password="w pass 1"
}

# Starts sshd with a throw-away user; sets port, key, folder, user, password.
start_sftp() {
  [ "$(id -u)" -eq 0 ] || { echo "sftp: needs root, skipped" >&2; return 1; }
  user=qvbench$$
  password="b $(head -c 12 /dev/urandom | base64 | tr -dc a-z0-9)"
  folder=$work/home
  mkdir -p "$folder" /run/sshd
  useradd -M -d "$folder" -s /bin/sh "$user"
  user_made=$user
  printf '%s:%s\n' "$user" "$password" | chpasswd
  chown "$user" "$folder"
  ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
  key=$(ssh-keygen -l -E sha256 -f "$work/host_key.pub" | sed 's/.*SHA256:\([^ ]*\).*/\1/')
  port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  cat > "$work/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile $work/sshd.pid
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication no
PermitRootLogin no
AllowUsers $user
StrictModes no
Subsystem sftp internal-sftp
CONFIG
  /usr/sbin/sshd -D -e -f "$work/sshd_config" -p "$port" 2> "$work/sshd.log" &
  pids+=($!)
  sleep 1
}

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

bench() {  # TRANSPORT
  local transport=$1 url curl_options=() host
  case $transport in
    ftp)  start_ftp plain ""; host="127.0.0.1:$port"; url="ftp://127.0.0.1:$port/"
          curl_options=(--ftp-pasv --disable-epsv) ;;
    ftps) start_ftp tls "--tls $work/tls"; host="ftps://127.0.0.1:$port"
          url="ftp://127.0.0.1:$port/"
          curl_options=(--ftp-pasv --disable-epsv --ssl-reqd -k --pinnedpubkey "$key") ;;
    sftp) start_sftp || return 0; host="sftp://127.0.0.1:$port"
          url="sftp://127.0.0.1:$port/~/"; curl_options=(--hostpubsha256 "$key") ;;
  esac
  # The password stays off command lines.
  printf 'machine 127.0.0.1 login %s password "%s"\n' "$user" "$password" > "$work/netrc"
  local best_ours= best_curl=
  for run in $(seq "$runs"); do
    t_ours=$(QUORVEL_FTP_PASSWORD="$password" QUORVEL_SERVER_KEY="$key" \
             "$driver" "$host" "$user" "$work/archive.zip" ours.zip)
    cmp -s "$work/archive.zip" "$folder/ours.zip" || { echo "our upload differs" >&2; exit 1; }
    rm -f "$folder/ours.zip"
    t_curl=$(curl -sS --netrc-file "$work/netrc" "${curl_options[@]}" -o /dev/null \
                  -w '%{time_total}\n' -T "$work/archive.zip" "${url}curl.zip")
    cmp -s "$work/archive.zip" "$folder/curl.zip" || { echo "curl's upload differs" >&2; exit 1; }
    rm -f "$folder/curl.zip"
    echo "$transport run $run: FtpClient ${t_ours} s, curl ${t_curl} s"
    best_ours=$(min "$best_ours" "$t_ours")
    best_curl=$(min "$best_curl" "$t_curl")
  done
  awk -v t="$transport" -v mib="$size_mib" -v ours="$best_ours" -v curl="$best_curl" 'BEGIN {
    printf "%s: FtpClient %.1f MiB/s, curl %.1f MiB/s, ratio %.2f (goal: at least 0.90)\n",
           t, mib / ours, mib / curl, curl / ours
  }'
}

for transport in $transports; do bench "$transport"; done
