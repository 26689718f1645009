#!/usr/bin/env python3
"""A small update server for the program's own updates, for tests.

Serves the files of a folder over http on loopback. A file with a sibling "<name>.stall" is
sent in part (its headers and the first half of its body) and then nothing more, as a stalled
download; one with a sibling "<name>.trickle" sends its first half, then one byte every half
second. Prints "port <n>" once it listens.
"""
import argparse
import http.server
import pathlib
import sys
import threading
import time
import urllib.parse


def handler_for(root: pathlib.Path):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            name = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path).lstrip("/")
            path = (root / name).resolve()
            if root not in path.parents or not path.is_file():
                self.send_error(404)
                return
            body = path.read_bytes()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Content-Type", "application/json" if name.endswith(".json") else "application/octet-stream")
            self.end_headers()
            if path.with_name(path.name + ".stall").exists():
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                while not self.server.stopping.is_set():
                    time.sleep(0.2)
                return
            if path.with_name(path.name + ".trickle").exists():
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                try:
                    for byte in body[len(body) // 2:]:
                        if self.server.stopping.wait(0.5):
                            return
                        self.wfile.write(bytes([byte]))
                        self.wfile.flush()
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the program gave up on it
                return
            self.wfile.write(body)

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    root = pathlib.Path(args.root).resolve()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler_for(root))
    server.daemon_threads = True
    server.stopping = threading.Event()
    print(f"port {server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    finally:
        server.stopping.set()


if __name__ == "__main__":
    sys.exit(main())
