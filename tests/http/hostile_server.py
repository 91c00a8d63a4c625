"""Answers that a download must not follow for long: serves on a port the
system picks and writes the port number to <port-file> once it accepts
connections.

  /drip/N       announces N bytes and sends 2 of them a second
  /endless      sends without end and without announcing a length
  /sized/N      exactly N bytes, announced
  /announce/N   announces N bytes and sends none of them
  /redirect?to  a redirect to the address after "?"

usage: hostile_server.py <port-file>
"""
import http.server
import os
import sys
import time

PORT_FILE = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def head(self, length=None):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()

    def do_GET(self):
        parts = self.path.split("/")
        try:
            if self.path.startswith("/redirect?"):
                self.send_response(302)
                self.send_header("Location", self.path.split("?", 1)[1])
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif parts[1] == "drip":
                self.head(int(parts[2]))
                while True:
                    self.wfile.write(b"..")
                    self.wfile.flush()
                    time.sleep(1)
            elif parts[1] == "endless":
                self.head()
                block = b"x" * 65536
                while True:
                    self.wfile.write(block)
            elif parts[1] == "sized":
                n = int(parts[2])
                self.head(n)
                self.wfile.write(b"s" * n)
            elif parts[1] == "announce":
                self.head(int(parts[2]))
            else:
                self.send_error(404)
        except (BrokenPipeError, ConnectionResetError):
            pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(PORT_FILE + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(PORT_FILE + ".part", PORT_FILE)
server.serve_forever()
