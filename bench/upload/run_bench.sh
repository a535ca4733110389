#!/usr/bin/env bash
# Upload throughput on loopback: our destination against the usual tool for
# the same protocol, the same 1 GiB file and the same server, for each one:
#   ftp   pyftpdlib, passive mode (PASV); curl -T
#   ftps  pyftpdlib with explicit TLS on control and data, the key pinned; curl -T
#   sftp  OpenSSH's sshd with its built-in SFTP server, the host key pinned;
#         curl -T (needs root: it makes a throw-away user, removed at the end)
#   dav   rclone serve webdav; curl -T
#   s3    s3rver; a signed PUT by curl --aws-sigv4
#   smb   Samba's smbd on a private port; smbclient put, encrypted as ours (needs root, as sftp)
# Each side runs RUNS times, alternating; the best time of each counts.
# Usage: bench/upload/run_bench.sh [BUILD_DIR] (default: build)
#        TRANSPORTS="ftp ftps sftp dav s3 smb" RUNS=3 SIZE_MIB=1024 change the defaults.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build}
driver=$build/bin/upload_driver
runs=${RUNS:-3}
size_mib=${SIZE_MIB:-1024}
transports=${TRANSPORTS:-ftp ftps sftp dav s3 smb}

[ -x "$driver" ] || { echo "no $driver: build the upload_driver target" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
pids=()
user_made=
cleanup() {
  for pid in "${pids[@]}"; do { kill -KILL "$pid"; wait "$pid"; } 2>/dev/null || true; done
  for made in $user_made; do pkill -KILL -u "$made" || true; sleep 0.2; userdel -f "$made" || true; done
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
  user_made="$user_made $user"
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

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

wait_for_port() {  # PORT
  for _ in $(seq 150); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# rclone's WebDAV server; sets port, folder, user, password.
start_dav() {
  folder=$work/dav
  mkdir -p "$folder"
  user=bench
  password="d $(head -c 12 /dev/urandom | base64 | tr -dc a-z0-9)"
  port=$(free_port)
  rclone serve webdav "$folder" --addr "127.0.0.1:$port" --user "$user" --pass "$password" \
    --config /dev/null 2> "$work/dav.log" &
  pids+=($!)
  wait_for_port "$port"
}

# s3rver with the bucket "bench"; it checks the access key (S3RVER), not the secret.
start_s3() {
  command -v s3rver > /dev/null || { echo "s3: no s3rver, skipped" >&2; return 1; }
  mkdir -p "$work/s3"
  port=$(free_port)
  user=S3RVER
  password=S3RVER
  s3rver -d "$work/s3" -a 127.0.0.1 -p "$port" -s --configure-bucket bench > "$work/s3.log" 2>&1 &
  pids+=($!)
  wait_for_port "$port"
}

# smbd on a private port, its state in the work folder, the share "backups"
# owned by a throw-away user; sets port, folder, user, password.
start_smb() {
  [ "$(id -u)" -eq 0 ] || { echo "smb: needs root, skipped" >&2; return 1; }
  user=qvsmb$$
  password="s $(head -c 12 /dev/urandom | base64 | tr -dc a-z0-9)"
  folder=$work/share
  mkdir -p "$folder" "$work/samba"/{lock,state,cache,private,pid}
  useradd -M -d "$folder" -s /usr/sbin/nologin "$user"
  user_made="$user_made $user"
  chown "$user" "$folder"
  port=$(free_port)
  cat > "$work/smb.conf" <<CONFIG
[global]
server role = standalone server
interfaces = 127.0.0.1
bind interfaces only = yes
smb ports = $port
lock directory = $work/samba/lock
state directory = $work/samba/state
cache directory = $work/samba/cache
private dir = $work/samba/private
pid directory = $work/samba/pid
passdb backend = tdbsam:$work/samba/private/passdb.tdb
map to guest = never
load printers = no
printcap name = /dev/null
disable spoolss = yes
log level = 0
[backups]
path = $folder
read only = no
CONFIG
  printf '%s\n%s\n' "$password" "$password" | smbpasswd -c "$work/smb.conf" -a -s "$user" > /dev/null
  smbd --foreground --no-process-group -s "$work/smb.conf" > "$work/smbd.log" 2>&1 &
  pids+=($!)
  wait_for_port "$port"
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
    dav)  start_dav; host="dav://127.0.0.1:$port"; url="http://127.0.0.1:$port/"; key= ;;
    s3)   start_s3 || return 0; host="s3+http://127.0.0.1:$port/bench"; key=
          url="http://127.0.0.1:$port/bench/"; folder=
          curl_options=(--aws-sigv4 "aws:amz:us-east-1:s3" -H "x-amz-content-sha256: UNSIGNED-PAYLOAD") ;;
    smb)  start_smb || return 0; host="smb://127.0.0.1:$port/backups"; key= ;;
  esac
  # The password stays off command lines.
  printf 'machine 127.0.0.1 login %s password "%s"\n' "$user" "$password" > "$work/netrc"
  local best_ours= best_curl=
  for run in $(seq "$runs"); do
    t_ours=$(QUORVEL_FTP_PASSWORD="$password" QUORVEL_SERVER_KEY="$key" \
             "$driver" "$host" "$user" "$work/archive.zip" ours.zip)
    check_stored ours.zip || { echo "our upload differs" >&2; exit 1; }
    t_curl=$(send_with_tool)
    check_stored tool.zip || { echo "the tool's upload differs" >&2; exit 1; }
    echo "$transport run $run: ours ${t_ours} s, $(tool_name) ${t_curl} s"
    best_ours=$(min "$best_ours" "$t_ours")
    best_curl=$(min "$best_curl" "$t_curl")
  done
  awk -v t="$transport" -v mib="$size_mib" -v ours="$best_ours" -v curl="$best_curl" 'BEGIN {
    printf "%s: ours %.1f MiB/s, the tool %.1f MiB/s, ratio %.2f (goal: at least 0.90)\n",
           t, mib / ours, mib / curl, curl / ours
  }'
}

tool_name() {
  case $transport in smb) echo "smbclient --client-protection=encrypt put" ;; s3) echo "curl --aws-sigv4" ;; *) echo "curl -T" ;; esac
}

# The seconds the usual tool takes to send the file as tool.zip.
send_with_tool() {
  if [ "$transport" = smb ]; then
    printf 'username = %s\npassword = %s\n' "$user" "$password" > "$work/smb.auth"
    local start end
    start=$(date +%s.%N)
    # Encrypted, as our client's session is with a server that offers it.
    smbclient "//127.0.0.1/backups" -p "$port" -A "$work/smb.auth" --client-protection=encrypt \
      -c "put $work/archive.zip tool.zip" > /dev/null 2>&1
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
    return
  fi
  curl -sS --netrc-file "$work/netrc" "${curl_options[@]}" -o /dev/null \
       -w '%{time_total}\n' -T "$work/archive.zip" "${url}tool.zip"
}

# Compares the copy the server holds with the file sent, and removes it.
check_stored() {  # NAME
  if [ "$transport" = s3 ]; then
    curl -sS --fail --netrc-file "$work/netrc" "${curl_options[@]:0:2}" \
         -H "x-amz-content-sha256: UNSIGNED-PAYLOAD" -o "$work/back.zip" "${url}$1" || return 1
    cmp -s "$work/archive.zip" "$work/back.zip" || return 1
    rm -f "$work/back.zip"
    curl -sS --fail --netrc-file "$work/netrc" "${curl_options[@]:0:2}" \
         -H "x-amz-content-sha256: UNSIGNED-PAYLOAD" -X DELETE "${url}$1"
    return
  fi
  cmp -s "$work/archive.zip" "$folder/$1" || return 1
  # rclone keeps a listing of its own: its files go through it.
  if [ "$transport" = dav ]; then
    curl -sS --fail --netrc-file "$work/netrc" -X DELETE "${url}$1"
  else
    rm -f "$folder/$1"
  fi
}

for transport in $transports; do bench "$transport"; done
