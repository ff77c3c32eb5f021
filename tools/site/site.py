#!/usr/bin/env python3
"""Stand-in for the maker's web site: serves a folder over HTTPS on 127.0.0.1.

The folder is laid out as the site is (data/site/: downloads/P3D/archive/stock/<ICAO>.xml, ...); a request
for /a/b is answered with the file <root>/a/b. At start a throw-away CA and a server certificate for
127.0.0.1 are made with openssl; the program is given the CA (MARELBY_DOWNLOAD_CA_FILE or
gf_setDownloadCaFile) and the base address https://127.0.0.1:<port>/downloads/.

For the failure cases a path can be given a rule (repeatable --rule PATH=RULE):
  404     answer 404 even when the file exists
  cut     send the head with the full Content-Length, half the body, then close the connection
  stall   send the head and half the body, then nothing until the client gives up
  redirect:LOCATION  answer 302 with that Location; "{port}" in it becomes the site's port
                     (redirect:http://127.0.0.1:{port}/downloads/versions.json)

Once it listens it writes the ready file (--ready-file): one line "port <n> ca <path>", written under
another name and renamed, so a reader never sees half of it. Every request is printed to standard
output as "<method> <path> <status>". Ends on SIGTERM or SIGINT and removes the certificates it made.

  site.py --root data/site [--port 0] [--ready-file FILE] [--cert-dir DIR] [--rule PATH=RULE ...]
"""

import argparse
import http.server
import os
import posixpath
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import urllib.parse

RULES = ("404", "cut", "stall")
# A stalled answer is held at most this long, so a client without a time-out cannot keep the site up.
STALL_SECONDS = 120


def make_certificates(folder):
    """A CA and a server certificate for 127.0.0.1 signed by it; returns (ca, cert, key) paths."""
    ca_key = os.path.join(folder, "ca.key")
    ca = os.path.join(folder, "ca.pem")
    key = os.path.join(folder, "server.key")
    csr = os.path.join(folder, "server.csr")
    cert = os.path.join(folder, "server.pem")
    ext = os.path.join(folder, "server.ext")
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.PIPE, "check": True}
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=Marelby stand-in site CA",
                    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"],
                   **quiet)
    subprocess.run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"], **quiet)
    with open(ext, "w", encoding="ascii") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
                "subjectAltName=IP:127.0.0.1\n")
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
                    "-out", cert, "-days", "2", "-extfile", ext], **quiet)
    return ca, cert, key


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "MarelbySite/1"
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def _answer(self, head_only):
        path = urllib.parse.urlsplit(self.path).path
        rule = self.server.rules.get(path)
        if rule and rule.startswith("redirect:"):
            location = rule[len("redirect:"):].replace("{port}", str(self.server.server_address[1]))
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.send_header("Connection", "close")
            self.end_headers()
            print(f"{self.command} {path} 302 {location}", flush=True)
            return
        local = self._local_file(path)
        if rule == "404" or local is None:
            self._send_status(404, b"not found\n", head_only)
            return
        with open(local, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        print(f"{self.command} {path} 200{' ' + rule if rule else ''}", flush=True)
        if head_only:
            return
        if rule in ("cut", "stall"):
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            if rule == "stall":
                self.connection.settimeout(STALL_SECONDS)
                try:
                    while self.connection.recv(4096):
                        pass
                except OSError:
                    pass
            self.close_connection = True
            return
        self.wfile.write(body)

    def _send_status(self, status, body, head_only):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        print(f"{self.command} {urllib.parse.urlsplit(self.path).path} {status}", flush=True)
        if not head_only:
            self.wfile.write(body)

    def _local_file(self, path):
        """The file under the root that the path names; None for anything outside it or not a file."""
        parts = [p for p in urllib.parse.unquote(posixpath.normpath(path)).split("/") if p]
        if any(p in (".", "..") or "\\" in p or "\0" in p for p in parts):
            return None
        local = os.path.realpath(os.path.join(self.server.root, *parts))
        if not local.startswith(self.server.root + os.sep) or not os.path.isfile(local):
            return None
        return local

    def do_GET(self):  # noqa: N802 - the base class's name
        self._answer(head_only=False)

    def do_HEAD(self):  # noqa: N802
        self._answer(head_only=True)


class Site(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def handle_error(self, request, client_address):
        # A client that refuses the certificate or goes away: one line, no trace.
        print(f"site: connection from {client_address[0]}:{client_address[1]} failed: {sys.exc_info()[1]}",
              flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", required=True, help="folder laid out as the site")
    ap.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: a free one)")
    ap.add_argument("--ready-file", help="written once the site listens: 'port <n> ca <path>'")
    ap.add_argument("--cert-dir", help="folder for the certificates (default: a temporary one)")
    ap.add_argument("--rule", action="append", default=[], metavar="PATH=RULE", help="404, cut, stall or redirect:LOCATION")
    args = ap.parse_args()

    rules = {}
    for r in args.rule:
        path, _, rule = r.partition("=")
        if not path.startswith("/") or (rule not in RULES and not rule.startswith("redirect:")):
            ap.error(f"bad rule '{r}': PATH=RULE with PATH starting '/' and RULE one of {', '.join(RULES)}"
                     " or redirect:LOCATION")
        rules[path] = rule

    own_certs = args.cert_dir is None
    cert_dir = tempfile.mkdtemp(prefix="marelby-site-") if own_certs else args.cert_dir
    os.makedirs(cert_dir, exist_ok=True)

    def stop(signum, frame):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        try:
            ca, cert, key = make_certificates(cert_dir)
        except (OSError, subprocess.CalledProcessError) as e:
            detail = e.stderr.decode(errors="replace") if getattr(e, "stderr", None) else str(e)
            print(f"site: could not make the certificates with openssl: {detail}", file=sys.stderr, flush=True)
            return 2
        site = Site(("127.0.0.1", args.port), Handler)
        site.root = os.path.realpath(args.root)
        site.rules = rules
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        # The handshake happens in the request's own thread, so a slow client holds up no other.
        site.socket = context.wrap_socket(site.socket, server_side=True, do_handshake_on_connect=False)
        port = site.server_address[1]
        if args.ready_file:
            temporary = args.ready_file + ".tmp"
            with open(temporary, "w", encoding="utf-8") as f:
                f.write(f"port {port} ca {ca}\n")
            os.replace(temporary, args.ready_file)
        print(f"site: serving {site.root} at https://127.0.0.1:{port}/ (CA {ca})", flush=True)
        thread = threading.Thread(target=site.serve_forever, daemon=True)
        thread.start()
        while thread.is_alive():
            thread.join(0.5)
        return 0
    finally:
        if own_certs:
            shutil.rmtree(cert_dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
