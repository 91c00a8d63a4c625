"""A small HTTP server for the upload tests: every POST's raw body is stored
as <dir>/upload-<n>.bin together with its request headers in
<dir>/upload-<n>.headers, and answered with "answer-<n>" (status 200, or the
status named by a path ending in /status/<code>).

usage: record_upload_server.py <port-file> <dir>

It listens on a port the system picks and writes the port number to
<port-file> once it accepts connections.
"""
import http.server
import os
import sys

PORT_FILE = sys.argv[1]
DIR = sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    count = 0

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = b""
        while len(body) < length:
            piece = self.rfile.read(length - len(body))
            if not piece:
                break
            body += piece
        Handler.count += 1
        n = Handler.count
        base = os.path.join(DIR, "upload-%d" % n)
        with open(base + ".headers", "wb") as f:
            f.write(("%s %s\n" % (self.command, self.path)).encode("latin-1"))
            for name, value in self.headers.items():
                f.write(("%s: %s\n" % (name, value)).encode("latin-1"))
        with open(base + ".bin", "wb") as f:
            f.write(body)
        status = 200
        if "/status/" in self.path:
            status = int(self.path.rsplit("/", 1)[1])
        answer = ("answer-%d" % n).encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open(PORT_FILE + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(PORT_FILE + ".part", PORT_FILE)
server.serve_forever()
