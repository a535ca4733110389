"""A real FTP server for the upload tests, on 127.0.0.1 and a free port.

Prints the port on the first line of its output, then serves until killed,
printing one line for each event a test checks:
  KEY <pin>         (with --tls, at start) the pin of its certificate's public key
  LOGIN tls|clear   a password arrived, over TLS or in the clear

Modes:
  normal              pyftpdlib with a user that may write and one that may only read,
                      both in ROOT
  silent              accepts connections and never sends a byte
  silent-after-login  logs in as in normal mode, then never answers PASV or EPSV,
                      so a transfer cannot start
  fail-midway         every upload keeps only its first 64 KiB and ends with 552 (the disk is full)
  reset-once          the first upload's connections are reset after 64 KiB; later
                      ones succeed

--tls FOLDER: FTP with explicit TLS, required on the control and the data
connections, with a self-signed certificate made afresh at each start in FOLDER.
--certificate FILE: with --tls, serve this certificate and key (PEM) instead.
"""
import argparse
import base64
import hashlib
import logging
import os
import socket
import struct
import sys

WRITER = ("writer", "w pass 1")
READER = ("reader", "r pass 2")
BLANKS = ("blanks", " pw ")  # a password with blanks at both ends
FAULT_AFTER = 64 * 1024


def announce(line):
    print(line, flush=True)


def serve_silently():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    announce(listener.getsockname()[1])
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)  # kept open, never answered


def make_certificate(folder):
    """Writes a fresh self-signed certificate and its key; returns the file
    and the pin of its public key (sha256// + base64 of the SPKI's SHA-256)."""
    from OpenSSL import crypto
    key = crypto.PKey()
    key.generate_key(crypto.TYPE_RSA, 2048)
    certificate = crypto.X509()
    certificate.get_subject().CN = "127.0.0.1"
    certificate.set_serial_number(int.from_bytes(os.urandom(8), "big"))
    certificate.gmtime_adj_notBefore(-60)
    certificate.gmtime_adj_notAfter(24 * 3600)
    certificate.set_issuer(certificate.get_subject())
    certificate.set_pubkey(key)
    certificate.sign(key, "sha256")
    path = os.path.join(folder, "server.pem")
    with open(path, "wb") as out:
        out.write(crypto.dump_certificate(crypto.FILETYPE_PEM, certificate))
        out.write(crypto.dump_privatekey(crypto.FILETYPE_PEM, key))
    spki = crypto.dump_publickey(crypto.FILETYPE_ASN1, key)
    pin = "sha256//" + base64.b64encode(hashlib.sha256(spki).digest()).decode()
    return path, pin


def load_certificate(path):
    """Returns the file and the pin of the public key of the certificate in it."""
    from OpenSSL import crypto
    with open(path, "rb") as source:
        certificate = crypto.load_certificate(crypto.FILETYPE_PEM, source.read())
    spki = crypto.dump_publickey(crypto.FILETYPE_ASN1, certificate.get_pubkey())
    return path, "sha256//" + base64.b64encode(hashlib.sha256(spki).digest()).decode()


def reset(connection):
    """Closes with a TCP reset rather than an orderly end."""
    try:
        connection.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                     struct.pack("ii", 1, 0))
    except OSError:
        pass
    connection._error = True  # no TLS goodbye
    connection.close()


def data_handler(base, mode):
    class Data(base):
        resets_left = 1 if mode == "reset-once" else 0

        def readable(self):
            # Debian's pyftpdlib closes a data connection that turns readable
            # before its transfer command, as a TLS handshake makes it.
            if getattr(self, "_ssl_accepting", False):
                return True
            return super().readable()

        def handle_read_event(self):
            super().handle_read_event()
            if self._closed or not self.receive:
                return
            if self.get_transmitted_bytes() < FAULT_AFTER:
                return
            if mode == "fail-midway":
                self.disk_full = True
            elif Data.resets_left > 0:
                Data.resets_left -= 1
                channel = self.cmd_channel
                reset(self)
                reset(channel)

        def close(self):
            # The disk filled up: what came after its first bytes is lost, and
            # the end of the transfer is answered with the failure.
            if getattr(self, "disk_full", False):
                if self.file_obj is not None and not self.file_obj.closed:
                    self.file_obj.truncate(FAULT_AFTER)
                self._resp = ("552 Insufficient storage space; transfer aborted.",
                              logging.warning)
            super().close()

    return Data


def serve_ftp(root, mode, tls_folder, certificate):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import DTPHandler, FTPHandler
    from pyftpdlib.servers import FTPServer

    base, base_data, pin = FTPHandler, DTPHandler, None
    if tls_folder:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
        base, base_data = TLS_FTPHandler, TLS_DTPHandler

    class Handler(base):
        auth_failed_timeout = 0  # a refused login answers at once

        def ftp_PASS(self, line):
            announce("LOGIN " + ("tls" if getattr(self, "_ssl_established", False) else "clear"))
            super().ftp_PASS(line)

        def ftp_PASV(self, line):
            if mode != "silent-after-login":
                super().ftp_PASV(line)

        def ftp_EPSV(self, line):
            if mode != "silent-after-login":
                super().ftp_EPSV(line)

    Handler.dtp_handler = data_handler(base_data, mode)
    if tls_folder:
        Handler.certfile, pin = (load_certificate(certificate) if certificate
                                 else make_certificate(tls_folder))
        Handler.tls_control_required = True
        Handler.tls_data_required = True
    authorizer = DummyAuthorizer()
    authorizer.add_user(*WRITER, root, perm="elradfmw")
    authorizer.add_user(*READER, root, perm="elr")
    authorizer.add_user(*BLANKS, root, perm="elradfmw")
    Handler.authorizer = authorizer
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    server = FTPServer(("127.0.0.1", 0), Handler)
    announce(server.socket.getsockname()[1])
    if pin:
        announce("KEY " + pin)
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", default="normal",
                        choices=["normal", "silent", "silent-after-login", "fail-midway",
                                 "reset-once"])
    parser.add_argument("--root", required=True)
    parser.add_argument("--tls", metavar="FOLDER",
                        help="serve with TLS; the certificate is written to FOLDER")
    parser.add_argument("--certificate", metavar="FILE",
                        help="with --tls, the certificate and key to serve")
    args = parser.parse_args()
    if args.mode == "silent":
        serve_silently()
    else:
        serve_ftp(args.root, args.mode, args.tls, args.certificate)


if __name__ == "__main__":
    main()
