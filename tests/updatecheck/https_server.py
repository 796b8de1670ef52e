#!/usr/bin/python3
"""A small HTTPS file server on 127.0.0.1 for the update-check tests.

It makes its own test CA and server certificate with the openssl tool in
--work, serves the files of --root, and answers a few fixed paths:
  /redirect-https/NAME  302 to https://127.0.0.1:PORT/NAME
  /redirect-http/NAME   302 to http://127.0.0.1:HTTPPORT/NAME (must be refused)
  /redirect-loop        302 to itself
  /redirect-chain/K/NAME  K redirects in a row, then NAME
  /stall/NAME           NAME, but after its first bytes the answer stops for
                        20 seconds before the rest comes (a dead network)
The same files are also served over plain HTTP on HTTPPORT, so that a client
that wrongly accepts plain HTTP is seen to succeed. Its first line on stdout
is "READY <port> <ca file> <closed port> <http port>", where the closed port
is one that nothing listens on. It stops when its standard input
closes (the test ended, however it ended) or after --lifetime seconds.
"""
import argparse
import http.server
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse


def make_certificates(work):
    ca_key = os.path.join(work, "ca.key")
    ca_pem = os.path.join(work, "ca.pem")
    key = os.path.join(work, "server.key")
    csr = os.path.join(work, "server.csr")
    pem = os.path.join(work, "server.pem")
    ext = os.path.join(work, "server.ext")
    run = lambda *args: subprocess.run(["openssl", *args], check=True,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_pem,
        "-days", "2", "-subj", "/CN=pel update test CA")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
        "-subj", "/CN=localhost")
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
    run("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
        "-out", pem, "-days", "2", "-extfile", ext)
    return ca_pem, pem, key


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Handler(http.server.BaseHTTPRequestHandler):
    root = "."
    port = 0
    http_port = 0

    def setup(self):
        super().setup()
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def log_message(self, *args):
        pass

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        for prefix, scheme, port in (("/redirect-https/", "https", self.port),
                                     ("/redirect-http/", "http", self.http_port)):
            if path.startswith(prefix):
                return self.redirect("%s://127.0.0.1:%d/%s" % (scheme, port, path[len(prefix):]))
        if path.startswith("/redirect-chain/"):
            # /redirect-chain/K/NAME: K redirects in a row before NAME.
            count, _, rest = path[len("/redirect-chain/"):].partition("/")
            left = int(count)
            target = "redirect-chain/%d/%s" % (left - 1, rest) if left > 1 else rest
            return self.redirect("https://127.0.0.1:%d/%s" % (self.port, target))
        if path == "/redirect-loop":
            return self.redirect("https://127.0.0.1:%d/redirect-loop" % self.port)
        stall = path.startswith("/stall/")
        name = os.path.basename(path)
        full = os.path.join(self.root, name)
        if not name or not os.path.isfile(full):
            body = b"not found"
            self.send_response(404)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        with open(full, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if stall:
            try:
                self.wfile.write(body[:16])
                self.wfile.flush()
                time.sleep(20)
            except OSError:
                return  # the client gave up, as it should
        try:
            self.wfile.write(body)
        except OSError:
            return  # the client stopped reading (its size cap), as it should


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()

    ca_pem, pem, key = make_certificates(args.work)
    Handler.root = args.root
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(pem, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    Handler.port = server.server_address[1]
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    plain.daemon_threads = True
    Handler.http_port = plain.server_address[1]
    threading.Thread(target=plain.serve_forever, daemon=True).start()

    def stop():
        plain.shutdown()
        server.shutdown()

    def stop_when_stdin_closes():
        sys.stdin.buffer.read()
        stop()

    threading.Thread(target=stop_when_stdin_closes, daemon=True).start()
    timer = threading.Timer(args.lifetime, stop)
    timer.daemon = True
    timer.start()

    print("READY %d %s %d %d" % (Handler.port, ca_pem, closed_port(), Handler.http_port),
          flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
