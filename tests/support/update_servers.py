#!/usr/bin/env python3
"""A local update server for the self-update tests: serves a folder by FTP
(pyftpdlib) or HTTPS (http.server with a test certificate) on a free loopback
port, printed as "PORT <n>" once it listens.

  update_servers.py ftp DIR [--user U --password P] [--rate BYTES_PER_SECOND]
  update_servers.py https DIR --cert PEM --key KEY [--rate BYTES_PER_SECOND] [--half]

--rate slows every transfer down (so that a test can act half way through);
--half makes the HTTPS server send half of a package and drop the connection.
"""
import argparse
import http.server
import logging
import os
import ssl
import time


def serve_ftp(args):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
    from pyftpdlib.servers import FTPServer

    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    if args.user:
        authorizer.add_user(args.user, args.password, args.dir, perm="elr")
    else:
        authorizer.add_anonymous(args.dir)

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    if args.rate:
        class Throttled(ThrottledDTPHandler):
            write_limit = args.rate
        Handler.dtp_handler = Throttled
        # sendfile() would pass the file on unthrottled.
        Handler.use_sendfile = False
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever()


def serve_https(args):
    folder = args.dir

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *a, **k):
            super().__init__(*a, directory=folder, **k)

        def copyfile(self, source, target):
            data = source.read()
            package = not self.path.endswith(".p7s")
            if args.half and package:
                target.write(data[: len(data) // 2])
                target.flush()
                raise ConnectionAbortedError("the test server drops the transfer half way")
            if args.rate and package:
                step = max(1, args.rate // 20)
                for i in range(0, len(data), step):
                    target.write(data[i : i + step])
                    target.flush()
                    time.sleep(0.05)
                return
            target.write(data)

        def log_message(self, *a):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["ftp", "https"])
    parser.add_argument("dir")
    parser.add_argument("--user")
    parser.add_argument("--password", default="")
    parser.add_argument("--rate", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--half", action="store_true")
    args = parser.parse_args()
    args.dir = os.path.abspath(args.dir)
    serve_ftp(args) if args.kind == "ftp" else serve_https(args)


if __name__ == "__main__":
    main()
