#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Loopback FTP server for the upload tests and the benchmark.

Prints "PORT <n>" once listening, then serves until killed. Every STOR, RNFR,
RNTO and DELE is appended to --log as "<command> <path>" so tests can see which
remote names were used.
"""
import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", default="cam")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--log", default="")
    ap.add_argument("--no-rename", action="store_true", help="refuse RNFR/RNTO")
    ap.add_argument("--drop-after", type=int, default=0,
                    help="close the session after receiving this many bytes")
    ap.add_argument("--stall-after", type=int, default=0,
                    help="stop reading an upload after this many bytes, keeping it open")
    ap.add_argument("--tls-cert", default="", help="serve explicit FTPS with this PEM")
    args = ap.parse_args()
    logging.basicConfig(level=logging.CRITICAL)

    perms = "elradmw" if args.no_rename else "elradfmw"
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm=perms)

    base = FTPHandler
    if args.tls_cert:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
        base = TLS_FTPHandler

        class PatientTlsDTP(TLS_DTPHandler):
            # Clients may finish the data connection's TLS handshake before
            # they send STOR; the stock handler closes such a connection.
            def readable(self):
                if self._ssl_accepting:
                    return True
                if not self.receive and not self._initialized:
                    return False
                return super().readable()

    def record(line):
        if args.log:
            with open(args.log, "a") as f:
                f.write(line + "\n")

    class DroppingDTP(DTPHandler):
        # Hangs up on the whole session part-way through an upload.
        def handle_read(self):
            DTPHandler.handle_read(self)
            if self.tot_bytes_received >= args.drop_after:
                cmd = self.cmd_channel
                self.close()
                cmd.close()

        handle_read_event = handle_read  # the base class binds its own

    stalled = []

    class StallingDTP(DTPHandler):
        # Stops reading part-way through an upload; the connection stays open
        # and other sessions are still served.
        def handle_read(self):
            DTPHandler.handle_read(self)
            if self.tot_bytes_received >= args.stall_after:
                stalled.append(self)  # keeps the socket open
                self.del_channel()

        handle_read_event = handle_read

    class Handler(base):
        def ftp_STOR(self, file, mode="w"):
            record("STOR " + self.fs.fs2ftp(file))
            return base.ftp_STOR(self, file, mode)

        def ftp_RNFR(self, path):
            record("RNFR " + self.fs.fs2ftp(path))
            return base.ftp_RNFR(self, path)

        def ftp_DELE(self, path):
            record("DELE " + self.fs.fs2ftp(path))
            return base.ftp_DELE(self, path)

        def ftp_RNTO(self, path):
            record("RNTO " + self.fs.fs2ftp(path))
            return base.ftp_RNTO(self, path)

    Handler.authorizer = authorizer
    # A refused login is answered at once, not after the usual pause.
    Handler.auth_failed_timeout = 0
    Handler.permit_foreign_addresses = False
    if args.drop_after:
        Handler.dtp_handler = DroppingDTP
    if args.stall_after:
        Handler.dtp_handler = StallingDTP
    if args.tls_cert:
        from OpenSSL import SSL
        ctx = SSL.Context(SSL.TLS_SERVER_METHOD)
        ctx.use_certificate_chain_file(args.tls_cert)
        ctx.use_privatekey_file(args.tls_cert)
        # Clients resume the control connection's session on the data
        # connection; without a session id context that resumption fails.
        ctx.set_session_id(b"pictova-test")
        Handler.ssl_context = ctx
        Handler.dtp_handler = PatientTlsDTP
        Handler.certfile = args.tls_cert
        Handler.tls_control_required = True
        Handler.tls_data_required = True

    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
