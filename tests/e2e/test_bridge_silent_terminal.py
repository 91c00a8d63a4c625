"""The bridge service against a terminal that stops answering: a listener on
loopback that accepts the service's connections and answers at most the
first link check of each. Nothing the terminal does not say holds the
service: a cancel (type 2) ends a wait at once, other clients are told the
terminal is busy (-7) meanwhile, and the link is made afresh afterwards.

    test_bridge_silent_terminal.py BIN_DIR
"""
import json
import os
import socket
import struct
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bridge import Bridge, write_config  # noqa: E402
from ws_line_client import read_message, send_frame  # noqa: E402

BIN_DIR = None
# Far below the service's own deadlines (15 s for a link check, the
# signing's time-out plus 30 s): an answer within it was not a deadline.
PROMPT_S = 5.0
INFO = json.dumps({"deviceSerial": "E2E-SN", "versionNbr": "V9", "IsBusiness": False}).encode()


class SilentTerminal:
    """Accepts every connection; with `answering` set, answers the first
    request of a connection (the link check every exchange begins with) and
    then says nothing more on it. `close_all()` is the terminal dying."""

    def __init__(self):
        self.answering = False
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.conns = []
        self.received = 0  # bytes from the service, all connections
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.conns.append(conn)
            threading.Thread(target=self._serve, args=(conn, self.answering), daemon=True).start()

    def _exact(self, conn, n):
        data = b""
        while len(data) < n:
            chunk = conn.recv(n - len(data))
            if not chunk:
                raise EOFError
            data += chunk
            with self.lock:
                self.received += len(chunk)
        return data

    def _serve(self, conn, answer_first):
        try:
            if answer_first:
                head = self._exact(conn, 5)
                self._exact(conn, struct.unpack("<I", head[1:])[0] + 2)  # payload and CRC
                conn.sendall(bytes([1]) + struct.pack("<I", len(INFO)) + INFO)
            while self._exact(conn, 1):
                pass
        except (EOFError, OSError):
            pass

    def bytes_received(self):
        with self.lock:
            return self.received

    def close_all(self):
        with self.lock:
            for c in self.conns:
                try:
                    c.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                c.close()
            self.conns = []

    def stop(self):
        self.listener.close()
        self.close_all()


class Client:
    """One WebSocket client of the service (plain sockets)."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.sock.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                          b"Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          b"Sec-WebSocket-Version: 13\r\n\r\n")
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise EOFError("the service closed the handshake")
            head += chunk
        assert head.startswith(b"HTTP/1.1 101"), head

    def send(self, command):
        send_frame(self.sock, 0x1, json.dumps(command, ensure_ascii=False).encode("utf-8"))

    def reply(self, timeout):
        """The next message and how long it took, or None after `timeout`."""
        start = time.monotonic()
        self.sock.settimeout(timeout)
        try:
            return json.loads(read_message(self.sock)), time.monotonic() - start
        except socket.timeout:
            return None, time.monotonic() - start

    def ask(self, command, timeout=PROMPT_S):
        self.send(command)
        return self.reply(timeout)

    def close(self):
        self.sock.close()


def wait_until(condition, what, timeout=10):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


class SilentTerminalTest(unittest.TestCase):
    def setUp(self):
        self.bridge = Bridge(BIN_DIR).start()
        self.terminal = SilentTerminal()
        # The link check reads the terminal's address afresh every time.
        write_config(os.path.join(self.bridge.module_dir, "config.ini"), self.terminal.port)
        self.pdf = os.path.join(self.bridge.workdir, "form.pdf")
        with open(self.pdf, "wb") as f:
            f.write(b"%PDF-1.4\n%%EOF\n")
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.close()
        self.terminal.stop()
        self.bridge.stop()

    def client(self):
        c = Client(self.bridge.port)
        self.clients.append(c)
        return c

    def test_cancel_ends_a_link_check_the_terminal_never_answers(self):
        waiting, canceller = self.client(), self.client()
        waiting.send({"type": 39})
        wait_until(lambda: self.terminal.bytes_received() > 0, "the link check on the wire")
        reply, took = canceller.ask({"type": 2})
        self.assertEqual(reply, {"type": 2, "ret": 0})
        reply, took = waiting.reply(PROMPT_S)
        self.assertIsNotNone(reply, "the cancel did not end the wait")
        self.assertEqual(reply["type"], 39)
        self.assertEqual(reply["ret"], -5)

    def test_a_silent_signing_leaves_other_clients_answered_and_a_cancel_ends_it(self):
        self.terminal.answering = True
        signer, other = self.client(), self.client()
        signer.send({"type": 3, "PDFPath": self.pdf, "XmlPath": "", "Location": "300,682,500,742",
                     "Retain": "请签名", "Timeout": 30})
        # The link check is answered and the request is out: the worker waits.
        wait_until(lambda: self.terminal.bytes_received() > 200, "the signing request on the wire")
        reply, took = other.ask({"type": 39})
        self.assertIsNotNone(reply, "a link check waited for the signing")
        self.assertEqual(reply["ret"], -7)
        self.assertLess(took, PROMPT_S)

        reply, _ = other.ask({"type": 2})
        self.assertEqual(reply, {"type": 2, "ret": 0})
        # A cancelled signing reports nothing; the next link check runs on a
        # fresh connection, which the terminal answers.
        connections = len(self.terminal.conns)

        def answered():
            reply, _ = other.ask({"type": 39})
            return reply is not None and reply["ret"] == 0 and reply["deviceSerial"] == "E2E-SN"
        wait_until(answered, "the link check after the cancel", timeout=PROMPT_S)
        self.assertGreater(len(self.terminal.conns), connections)
        reply, _ = signer.reply(0.5)
        self.assertIsNone(reply, "a cancelled signing has no result")

    def test_terminal_gone_mid_signing_is_a_failed_receive(self):
        self.terminal.answering = True
        signer = self.client()
        signer.send({"type": 3, "PDFPath": self.pdf, "XmlPath": "", "Location": "300,682,500,742",
                     "Retain": "请签名", "Timeout": 30})
        wait_until(lambda: self.terminal.bytes_received() > 200, "the signing request on the wire")
        self.terminal.close_all()
        reply, _ = signer.reply(PROMPT_S)
        self.assertIsNotNone(reply, "the signing did not end with the terminal")
        self.assertEqual(reply["type"], 3)
        self.assertEqual(reply["ret"], -5)


if __name__ == "__main__":
    BIN_DIR = sys.argv.pop(1)
    unittest.main()
