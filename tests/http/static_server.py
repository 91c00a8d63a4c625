"""Serves the files of <dir> over HTTP on a port the system picks, and writes
the port number to <port-file> once it accepts connections.

usage: static_server.py <port-file> <dir>
"""
import functools
import http.server
import os
import sys

PORT_FILE, DIR = sys.argv[1], sys.argv[2]


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(
    ("127.0.0.1", 0), functools.partial(Quiet, directory=DIR))
with open(PORT_FILE + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(PORT_FILE + ".part", PORT_FILE)
server.serve_forever()
