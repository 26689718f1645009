#!/usr/bin/env python3
"""A loopback HTTP server for the HTTP bridge's tests. Prints its port, then serves (over TLS
with a new self-signed certificate when started with --tls FOLDER):

/echo                 the request as JSON: method, path, headers (lower-case names), body
/redirect?to=U&status=S   a redirect (302 by default) to U
/final                "final body" with the header X-Final: yes
/stream?name=N&size=S[&stall_after=K][&cut_after=K]
                      S bytes, byte i being i % 251; stops after K bytes and waits for the
                      client to go away (stall_after), or closes the connection (cut_after)
/hang                 reads the request, sends nothing, waits for the client to go away
/cookie               sets the cookie session=abc123 for an hour
/cookie?hold=N        sets the cookie late=1, once /release?name=N was asked (seen in /stats?name=N)
/release?name=N       lets the held /cookie?hold=N answer
/status/C             an empty answer with status C
/stats?name=N         what /stream or /hang under that name did: seen, sent, aborted, finished
/connections          how many connections were accepted so far
"""
import json
import os
import ssl
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

PATTERN = bytes(i % 251 for i in range(251 * 261))  # a whole number of periods
lock = threading.Lock()
stats = {}
connections = 0
releases = {}


def release_event(name):
    with lock:
        return releases.setdefault(name, threading.Event())


def record(name, **changes):
    with lock:
        entry = stats.setdefault(name, {"seen": True, "sent": 0, "aborted": False, "finished": False})
        for key, value in changes.items():
            entry[key] = entry[key] + value if key == "sent" else value


def wait_for_close(sock):
    try:
        while sock.recv(4096):
            pass
    except OSError:
        pass


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.route()

    do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = do_GET

    def route(self):
        url = urlparse(self.path)
        query = {k: v[0] for k, v in parse_qs(url.query).items()}
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if url.path == "/echo":
            answer = {
                "method": self.command,
                "path": self.path,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "body": body.decode("latin-1"),
            }
            self.reply(200, json.dumps(answer).encode(), [("Content-Type", "application/json")])
        elif url.path == "/redirect":
            self.reply(int(query.get("status", 302)), b"moved", [("Location", query["to"])])
        elif url.path == "/final":
            self.reply(200, b"final body", [("X-Final", "yes")])
        elif url.path == "/stream":
            self.stream(query)
        elif url.path == "/hang":
            record(query.get("name", "hang"))
            wait_for_close(self.connection)
            record(query.get("name", "hang"), aborted=True)
            self.close_connection = True
        elif url.path == "/cookie" and "hold" in query:
            record(query["hold"])
            release_event(query["hold"]).wait(60)
            self.reply(200, b"ok", [("Set-Cookie", "late=1; Max-Age=3600; Path=/")])
        elif url.path == "/cookie":
            self.reply(200, b"ok", [("Set-Cookie", "session=abc123; Max-Age=3600; Path=/")])
        elif url.path == "/release":
            release_event(query["name"]).set()
            self.reply(200)
        elif url.path.startswith("/status/"):
            self.reply(int(url.path.split("/")[2]))
        elif url.path == "/stats":
            with lock:
                entry = dict(stats.get(query["name"], {"seen": False, "sent": 0, "aborted": False, "finished": False}))
            self.reply(200, json.dumps(entry).encode())
        elif url.path == "/connections":
            with lock:
                count = connections
            self.reply(200, str(count).encode())
        else:
            self.reply(404)

    def stream(self, query):
        name = query["name"]
        size = int(query["size"])
        stall_after = int(query.get("stall_after", size + 1))
        cut_after = int(query.get("cut_after", size + 1))
        record(name)
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        sent = 0
        try:
            while sent < size:
                if sent >= stall_after:
                    self.wfile.flush()
                    wait_for_close(self.connection)
                    record(name, aborted=True)
                    self.close_connection = True
                    return
                if sent >= cut_after:
                    self.close_connection = True
                    return
                offset = sent % 251
                piece = PATTERN[offset:][: min(size, stall_after, cut_after) - sent]
                self.wfile.write(piece)
                sent += len(piece)
                record(name, sent=len(piece))
            record(name, finished=True)
        except OSError:
            record(name, aborted=True)
            self.close_connection = True


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        global connections
        request = super().get_request()
        with lock:
            connections += 1
        return request


def self_signed_context(folder):
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-subj", "/CN=127.0.0.1", "-days", "1", "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, capture_output=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) == 3 and sys.argv[1] == "--tls":
        server.socket = self_signed_context(sys.argv[2]).wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
