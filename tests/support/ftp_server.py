"""A real FTP server for the upload tests, on 127.0.0.1 and a free port.

Prints the port on the first line of its output, then serves until killed.

Modes:
  normal              pyftpdlib with a user that may write and one that may only read,
                      both in ROOT
  silent              accepts connections and never sends a byte
  silent-after-login  logs in as in normal mode, then never answers PASV or EPSV,
                      so a transfer cannot start
"""
import argparse
import logging
import socket
import sys

WRITER = ("writer", "w pass 1")
READER = ("reader", "r pass 2")


def announce(port):
    print(port, flush=True)


def serve_silently():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    announce(listener.getsockname()[1])
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)  # kept open, never answered


def serve_ftp(root, mute_passive):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    class Handler(FTPHandler):
        auth_failed_timeout = 0  # a refused login answers at once

        def ftp_PASV(self, line):
            if not mute_passive:
                super().ftp_PASV(line)

        def ftp_EPSV(self, line):
            if not mute_passive:
                super().ftp_EPSV(line)

    authorizer = DummyAuthorizer()
    authorizer.add_user(*WRITER, root, perm="elradfmw")
    authorizer.add_user(*READER, root, perm="elr")
    Handler.authorizer = authorizer
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    server = FTPServer(("127.0.0.1", 0), Handler)
    announce(server.socket.getsockname()[1])
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["normal", "silent", "silent-after-login"],
                        default="normal")
    parser.add_argument("--root", required=True)
    args = parser.parse_args()
    if args.mode == "silent":
        serve_silently()
    else:
        serve_ftp(args.root, mute_passive=args.mode == "silent-after-login")


if __name__ == "__main__":
    main()
