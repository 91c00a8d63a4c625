"""Nothing a client prepares locally holds the terminal's turn, over real
sockets: MZRTQLNVService with the device library against kvq-terminal-sim.

- a signing whose document URL drips 2 bytes a second does not delay another
  client's version, call number and serial number; the download ends at the
  total time cap of config.ini with the signing's file error and leaves no
  file behind;
- a PDF confirmation whose document is a file that gives nothing (a FIFO
  nobody writes) does not hold the others either.

    test_bridge_turn.py BIN_DIR
"""
import errno
import json
import os
import select
import shutil
import socket
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bridge import Bridge  # noqa: E402
from test_bridge_hardening import handshake, masked, read_frame, wait_until  # noqa: E402

BIN_DIR = None
# The total time cap of downloads in the service's config.ini: long enough
# that the other client's commands are answered well within it even on a
# loaded machine under a sanitizer, so the test asks for an order of events
# (answered while the download still runs), not for a speed.
DOWNLOAD_CAP_S = 8
DOWNLOAD_CONFIG = "[网络下载]\r\n总超时毫秒=%d\r\n" % (DOWNLOAD_CAP_S * 1000)
# A document that never comes holds a faulty service for good; a sound one
# answers the others in well under this.
HELD_S = 10.0


class DrippingServer:
    """An HTTP server that announces a large body and sends 2 bytes a second
    of it until the client hangs up."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.accepted = threading.Event()
        self.hung_up = threading.Event()
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def _serve(self):
        self.listener.settimeout(0.2)
        while not self.stop.is_set():
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.accepted.set()
            with conn:
                self._drip(conn)

    def _drip(self, conn):
        request = b""
        conn.settimeout(5)
        while b"\r\n\r\n" not in request:
            chunk = conn.recv(1024)
            if not chunk:
                return
            request += chunk
        try:
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\n"
                         b"Content-Length: 1000000\r\n\r\n%PDF")
            while not self.stop.is_set():
                # The client's end: readable with nothing to read.
                readable, _, _ = select.select([conn], [], [], 0.5)
                if readable and not conn.recv(1024):
                    break
                conn.sendall(b"..")
        except OSError:
            pass
        self.hung_up.set()

    def close(self):
        self.stop.set()
        self.listener.close()
        self.thread.join(5)


def command(sock, message, timeout):
    """Sends `message`, returns (reply, seconds it took)."""
    sock.settimeout(timeout)
    start = time.monotonic()
    sock.sendall(masked(0x1, json.dumps(message).encode()))
    opcode, payload = read_frame(sock)
    if opcode != 0x1:
        raise AssertionError("opcode %d instead of a text message" % opcode)
    return json.loads(payload), time.monotonic() - start


class TurnTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kvq-turn-")
        self.photo = os.path.join(self.tmp, "teller.jpg")
        with open(self.photo, "wb") as f:
            f.write(b"\xff\xd8\xff\xe0" + bytes(range(256)) * 4 + b"\xff\xd9")
        self.bridge = Bridge(BIN_DIR, extra_config=DOWNLOAD_CONFIG).start()
        self.addCleanup(self._stop_bridge)

    def _stop_bridge(self):
        code = self.bridge.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)
        if code != 0:
            raise AssertionError("the service ended with %s" % code)

    def assert_others_answered(self, still_preparing):
        """Version, call number and serial number from another client, each
        answered with its real result while `still_preparing()` holds."""
        other, _ = handshake(self.bridge.port)
        with other:
            for message in ({"type": 0},
                            {"type": 17, "TellerName": "Li", "TellerNo": "007",
                             "TellerPhoto": self.photo, "Number": "A12"},
                            {"type": 39}):
                with self.subTest(type=message["type"]):
                    reply, took = command(other, message, timeout=20)
                    self.assertEqual(reply["type"], message["type"])
                    self.assertEqual(reply["ret"], 0, reply)
                    self.assertLess(took, HELD_S)
                    self.assertTrue(still_preparing(), "answered only once the document was done")

    def test_a_dripping_document_url_holds_nobody_and_ends_at_the_cap(self):
        server = DrippingServer()
        self.addCleanup(server.close)
        signer, _ = handshake(self.bridge.port)
        with signer:
            started = time.monotonic()
            signer.sendall(masked(0x1, json.dumps({
                "type": 3, "PDFPath": server.url("/form.pdf"), "XmlPath": "",
                "Location": "100,100,400,400", "Retain": "x", "Timeout": 5}).encode()))
            self.assertTrue(server.accepted.wait(20), "the service never asked for the document")
            self.assert_others_answered(lambda: not server.hung_up.is_set())
            signer.settimeout(DOWNLOAD_CAP_S + 20)
            opcode, payload = read_frame(signer)
            took = time.monotonic() - started
        self.assertEqual(json.loads(payload), {"type": 3, "ret": -6})
        self.assertGreater(took, DOWNLOAD_CAP_S - 0.5)
        self.assertLess(took, DOWNLOAD_CAP_S + 10)
        self.assertTrue(server.hung_up.wait(10), "the download did not end")
        self.assertEqual(os.listdir(self.bridge.public_dir), [])

    def test_a_document_that_gives_nothing_holds_nobody(self):
        fifo = os.path.join(self.tmp, "slow.pdf")
        os.mkfifo(fifo)
        pid = self.bridge.service.pid
        confirmer, _ = handshake(self.bridge.port)
        with confirmer:
            confirmer.sendall(masked(0x1, json.dumps(
                {"type": 13, "PDFPath": fifo, "Timeout": 5}).encode()))

            def service_at_the_document():
                # Waiting for a writer of the FIFO, or already answered (a
                # service that refuses such files at once).
                if select.select([confirmer], [], [], 0)[0]:
                    return True
                tasks = "/proc/%d/task" % pid
                for tid in os.listdir(tasks):
                    try:
                        with open(os.path.join(tasks, tid, "wchan")) as f:
                            if f.read().strip() == "wait_for_partner":
                                return True
                    except OSError:
                        pass
                return False
            wait_until(service_at_the_document, 20, "the service to open the document")
            self.assert_others_answered(lambda: True)
            # A writer that gives up at once ends the wait.
            try:
                os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
            except OSError as e:
                if e.errno != errno.ENXIO:  # nobody reads it any more
                    raise
            confirmer.settimeout(20)
            opcode, payload = read_frame(confirmer)
        self.assertEqual(json.loads(payload), {"type": 13, "ret": -6})


if __name__ == "__main__":
    BIN_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
