"""Results and rights among users of one bridge service, over real sockets:
MZRTQLNVService (run as root, as the unit runs it) with the device library
against kvq-terminal-sim, and clients of root and of nobody (setpriv).

- a client of nobody connected while root signs receives nothing of root's
  signing, and root gets it;
- nobody's cancel and link-mode change answer -1: config.ini keeps its bytes
  and root's signing completes;
- root's page that reconnects during its signing gets the result; nobody,
  connecting at the same moment, does not.

    test_bridge_ownership.py BIN_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bridge import Bridge  # noqa: E402
from test_bridge_hardening import LINE_CLIENT, SAMPLES, handshake, masked, read_frame, wait_until  # noqa: E402

BIN_DIR = None
CUSTOMER_DELAY_MS = 3000


class NobodyClient:
    """The line client run as nobody: one reply (or unsolicited message) per
    command, read as the commands are written."""

    def __init__(self, port):
        self.proc = subprocess.Popen(
            ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
             "/usr/bin/python3", LINE_CLIENT, str(port)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, cwd="/")

    def ask(self, command):
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        return json.loads(line) if line.startswith("{") else line.strip()

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv")
class OwnershipTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bridge = Bridge(BIN_DIR, customer_delay_ms=CUSTOMER_DELAY_MS).start()
        cls.tmp = tempfile.mkdtemp(prefix="kvq-ownership-")
        sys.path.insert(0, SAMPLES)
        import make_sample_pdf
        cls.pdf = os.path.join(cls.tmp, "form.pdf")
        with open(cls.pdf, "wb") as f:
            f.write(make_sample_pdf.build(1, 0))
        cls.config = os.path.join(cls.bridge.module_dir, "config.ini")

    @classmethod
    def tearDownClass(cls):
        code = cls.bridge.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)
        if code != 0:
            raise AssertionError("the service ended with %s" % code)

    def start_signing(self, name):
        """Root's native client starts a signing; returns its socket once the
        service has taken the command (the customer takes a while to sign)."""
        sock, head = handshake(self.bridge.port)
        self.assertTrue(head.startswith(b"HTTP/1.1 101"), head)
        command = {"type": 3, "PDFPath": self.pdf, "XmlPath": os.path.join(self.tmp, name + ".xml"),
                   "Location": "300,682,500,742", "Retain": "请签名", "Timeout": 30}
        sock.sendall(masked(0x1, json.dumps(command, separators=(",", ":")).encode()))
        wait_until(lambda: self.bridge.service_log().count('"type":3,') > self.signings,
                   what="the service to take the signing")
        self.signings += 1
        return sock

    def assert_signed(self, sock):
        sock.settimeout(60)
        opcode, payload = read_frame(sock)
        self.assertEqual(opcode, 0x1)
        result = json.loads(payload)
        self.assertEqual((result["type"], result["ret"]), (3, 0), payload[:200])
        self.assertTrue(result["SignPdfBase64"])

    def setUp(self):
        self.signings = self.bridge.service_log().count('"type":3,')

    def test_nobody_neither_receives_nor_cancels_roots_signing(self):
        with open(self.config, "rb") as f:
            config_before = f.read()
        root = self.start_signing("first")
        nobody = NobodyClient(self.bridge.port)
        try:
            self.assertEqual(nobody.ask({"type": 59, "mode": 0}), {"type": 59, "ret": -1})
            self.assertEqual(nobody.ask({"type": 2}), {"type": 2, "ret": -1})
            self.assert_signed(root)
            # Nothing came to nobody before the answer to this.
            self.assertEqual(nobody.ask({"type": 999}), {"type": 999, "ret": -1000})
        finally:
            nobody.close()
            root.close()
        with open(self.config, "rb") as f:
            self.assertEqual(f.read(), config_before)
        log = self.bridge.service_log()
        for t in (59, 2):
            self.assertIn("无权执行, 已拒绝: uid 65534 type %d" % t, log)

    def test_a_reconnecting_client_of_root_takes_its_result_and_nobody_does_not(self):
        leaving = self.start_signing("second")
        closed = self.bridge.service_log().count("断开连接")
        leaving.close()
        wait_until(lambda: self.bridge.service_log().count("断开连接") > closed,
                   what="the service to see the client leave")
        # Root's client comes back; nobody connects after it, as the newest.
        back, head = handshake(self.bridge.port)
        nobody = NobodyClient(self.bridge.port)
        try:
            self.assertTrue(head.startswith(b"HTTP/1.1 101"), head)
            self.assertEqual(nobody.ask({"type": 999}), {"type": 999, "ret": -1000})
            self.assert_signed(back)
            self.assertEqual(nobody.ask({"type": 999}), {"type": 999, "ret": -1000})
        finally:
            nobody.close()
            back.close()


if __name__ == "__main__":
    BIN_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
