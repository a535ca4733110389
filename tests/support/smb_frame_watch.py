#!/usr/bin/python3
"""A relay between an SMB client and server on 127.0.0.1 that notes the kind
of each SMB2 message the client sends: "plain" (0xFE 'SMB') or "encrypted"
(0xFD 'SMB', the transform header of SMB3 encryption), one word a line in
LOG. It prints its port once it listens.

  smb_frame_watch.py SERVER_PORT LOG
"""
import socket
import sys
import threading

KINDS = {b"\xfeSMB": "plain", b"\xfdSMB": "encrypted"}


def relay(source, target, log):
    pending = b""
    while True:
        data = source.recv(65536)
        if not data:
            break
        target.sendall(data)
        if log is None:
            continue
        pending += data
        while len(pending) >= 8:
            length = int.from_bytes(pending[1:4], "big")
            if len(pending) < 4 + length:
                break
            log.write(KINDS.get(pending[4:8], "other") + "\n")
            log.flush()
            pending = pending[4 + length:]
    target.close()


def main():
    server_port, log_path = int(sys.argv[1]), sys.argv[2]
    log = open(log_path, "a")
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        server = socket.create_connection(("127.0.0.1", server_port))
        threading.Thread(target=relay, args=(client, server, log), daemon=True).start()
        threading.Thread(target=relay, args=(server, client, None), daemon=True).start()


main()
