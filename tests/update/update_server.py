#!/usr/bin/env python3
"""Local HTTP server for the update tests: python's http.server for plain files, plus a few
misbehaving paths.

  python3 update_server.py ROOT LOG

Prints "PORT <n>" on its first line once it listens on 127.0.0.1. Every request and every
client that goes away mid-answer is written to LOG, one line each.

  /<file>            the file under ROOT (http.server)
  /hang/<anything>   reads the request and never answers, until the client gives up
  /trickle/<file>    announces the whole file, then sends 64 bytes every 20 ms
  /short/<file>      announces the whole file, sends half of it and closes
  /nolength/<file>   the file without Content-Length (the end of the connection ends it)
  /moved/<host>/<file>  a 302 to http://<host>:<this port>/<file>
"""
import http.server
import os
import select
import sys
import time

ROOT, LOG = sys.argv[1], sys.argv[2]


def log(line):
    with open(LOG, "a") as out:
        out.write(line + "\n")


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=ROOT, **kwargs)

    def log_message(self, format, *args):
        pass

    def file_of(self, prefix):
        path = os.path.join(ROOT, self.path[len(prefix):].lstrip("/"))
        with open(path, "rb") as f:
            return f.read()

    def head(self, body, length=True):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()

    def do_GET(self):
        log("GET " + self.path)
        try:
            if self.path.startswith("/hang/"):
                # Wait until the client closes its side.
                while True:
                    ready, _, _ = select.select([self.connection], [], [], 0.05)
                    if ready and not self.connection.recv(1024):
                        break
                log("GONE " + self.path)
                self.close_connection = True
            elif self.path.startswith("/trickle/"):
                body = self.file_of("/trickle/")
                self.head(body)
                log("TRICKLE " + self.path)
                for start in range(0, len(body), 64):
                    self.wfile.write(body[start:start + 64])
                    self.wfile.flush()
                    time.sleep(0.02)
            elif self.path.startswith("/short/"):
                body = self.file_of("/short/")
                self.head(body)
                self.wfile.write(body[: len(body) // 2])
                self.close_connection = True
            elif self.path.startswith("/moved/"):
                host, _, name = self.path[len("/moved/"):].partition("/")
                self.send_response(302)
                self.send_header("Location", "http://%s:%d/%s" % (host, self.server.server_address[1], name))
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif self.path.startswith("/nolength/"):
                body = self.file_of("/nolength/")
                self.protocol_version = "HTTP/1.0"
                self.head(body, length=False)
                self.wfile.write(body)
                self.close_connection = True
            else:
                super().do_GET()
        except (BrokenPipeError, ConnectionResetError):
            log("GONE " + self.path)
        except FileNotFoundError:
            self.send_error(404)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
