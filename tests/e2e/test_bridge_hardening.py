"""The bridge service under hostile local clients, over real sockets:
MZRTQLNVService (run as root, as the unit runs it) with the device library
against kvq-terminal-sim.

- a client gains no file rights through the service: a client running as
  nobody is refused what nobody may not do, a root client is not;
- memory stays bounded under an address-space limit;
- silent, trickling and vanished clients are dropped, the number of clients
  is bounded, and threads come back;
- commands of clients that left do not hold up those of a client that stays.

    test_bridge_hardening.py BIN_DIR
"""
import base64
import json
import os
import re
import resource
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bridge import Bridge  # noqa: E402

BIN_DIR = None
HERE = os.path.dirname(os.path.abspath(__file__))
LINE_CLIENT = os.path.join(HERE, "ws_line_client.py")
SAMPLES = os.path.join(HERE, "..", "..", "tools", "samples")


def as_user(user, port, commands, timeout=120):
    """Runs the line client as `user` (None: as this process); the replies."""
    argv = ["/usr/bin/python3", LINE_CLIENT, str(port)]
    if user:
        argv = ["setpriv", "--reuid=" + user, "--regid=nogroup", "--clear-groups"] + argv
    out = subprocess.run(argv, input="\n".join(json.dumps(c, ensure_ascii=False) for c in commands)
                         + "\n", capture_output=True, text=True, timeout=timeout, cwd="/")
    lines = out.stdout.splitlines()
    return [json.loads(l) if l.startswith("{") else l for l in lines]


def wait_until(condition, timeout=30, what="condition"):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


def sanitized():
    with open(os.path.join(BIN_DIR, "MZRTQLNVService"), "rb") as f:
        data = f.read()
    return b"__asan_init" in data or b"__tsan_init" in data


def handshake(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = s.recv(1)
        if not chunk:
            break
        head += chunk
    return s, head


def masked(opcode, payload):
    mask = b"\x01\x02\x03\x04"
    n = len(payload)
    if n <= 125:
        head = bytes([0x80 | opcode, 0x80 | n])
    elif n <= 0xFFFF:
        head = bytes([0x80 | opcode, 0x80 | 126]) + struct.pack(">H", n)
    else:
        head = bytes([0x80 | opcode, 0x80 | 127]) + struct.pack(">Q", n)
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


def read_frame(s):
    def exact(n):
        data = b""
        while len(data) < n:
            chunk = s.recv(n - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data
    b0, b1 = exact(2)
    n = b1 & 0x7F
    if n == 126:
        n = struct.unpack(">H", exact(2))[0]
    elif n == 127:
        n = struct.unpack(">Q", exact(8))[0]
    return b0 & 0x0F, exact(n)


def threads_of(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"Threads:\s+(\d+)", f.read()).group(1))


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv")
class ClientRightsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bridge = Bridge(BIN_DIR, customer_delay_ms=100).start()
        cls.tmp = tempfile.mkdtemp(prefix="kvq-rights-")
        cls.secret_dir = os.path.join(cls.tmp, "secret")
        os.mkdir(cls.secret_dir, 0o700)
        cls.secret = os.path.join(cls.secret_dir, "data.bin")
        with open(cls.secret, "wb") as f:
            f.write(b"top secret")
        os.chmod(cls.secret, 0o600)
        # A folder and a document that every user may read.
        cls.shared = os.path.join(cls.tmp, "shared")
        os.mkdir(cls.shared)
        os.chmod(cls.shared, 0o777)
        os.chmod(cls.tmp, 0o755)
        sys.path.insert(0, SAMPLES)
        import make_sample_pdf
        cls.pdf = os.path.join(cls.shared, "form.pdf")
        with open(cls.pdf, "wb") as f:
            f.write(make_sample_pdf.build(1, 0))
        os.chmod(cls.pdf, 0o644)

    @classmethod
    def tearDownClass(cls):
        code = cls.bridge.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)
        if code != 0:
            raise AssertionError("the service ended with %s" % code)

    def test_nobody_is_refused_what_nobody_may_not_do(self):
        received = []
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        listener.settimeout(0.2)
        stop = threading.Event()

        def record():
            while not stop.is_set():
                try:
                    conn, _ = listener.accept()
                except socket.timeout:
                    continue
                with conn:
                    conn.settimeout(5)
                    try:
                        while chunk := conn.recv(65536):
                            received.append(chunk)
                    except OSError:
                        pass
        recorder = threading.Thread(target=record)
        recorder.start()
        planted = os.path.join(self.secret_dir, "planted.bin")
        xml = os.path.join(self.secret_dir, "trajectory.xml")
        own = os.path.join(self.shared, "own.bin")
        try:
            replies = as_user("nobody", self.bridge.port, [
                {"type": 15, "FileFullName": self.secret},
                {"type": 23, "Filename": self.secret},
                {"type": 16, "Base64": "aGk=", "Filename": planted},
                {"type": -6, "FileName": self.secret},
                {"type": 25, "fileName": self.secret, "serverName": "127.0.0.1",
                 "usPort": listener.getsockname()[1], "objectName": "/up", "upLoadData": "",
                 "bWaitUI": 0, "bRetUI": 0},
                {"type": 3, "PDFPath": self.pdf, "XmlPath": xml, "Location": "300,682,500,742",
                 "Retain": "", "Timeout": 30},
                # What nobody may do, it still does.
                {"type": 16, "Base64": "aGk=", "Filename": own},
            ])
        finally:
            stop.set()
            recorder.join()
            listener.close()
        self.assertEqual(replies[0], {"type": 15, "ret": -6})
        self.assertEqual(replies[1], {"base64": "", "type": 23, "ret": -1})
        self.assertEqual(replies[2]["type"], 16)
        self.assertNotEqual(replies[2]["ret"], 0)
        self.assertEqual(replies[3], {"type": -6, "ret": -6})
        self.assertEqual(replies[4]["type"], 25)
        self.assertNotEqual(replies[4]["ret"], 0)
        self.assertNotIn(b"top secret", b"".join(received))
        # The signing runs, but its trajectory cannot land in root's folder.
        self.assertEqual(replies[5]["type"], 3)
        self.assertNotEqual(replies[5]["ret"], 0, replies[5])
        self.assertEqual(replies[6], {"type": 16, "ret": 0})
        self.assertEqual(os.stat(own).st_uid, 65534)
        self.assertFalse(os.path.exists(planted))
        self.assertFalse(os.path.exists(xml))
        with open(self.secret, "rb") as f:
            self.assertEqual(f.read(), b"top secret")

    def test_root_keeps_root(self):
        mine = os.path.join(self.secret_dir, "mine.bin")
        replies = as_user(None, self.bridge.port, [
            {"type": 15, "FileFullName": self.secret},
            {"type": 16, "Base64": "aGk=", "Filename": mine},
            {"type": -6, "FileName": mine},
        ])
        self.assertEqual(replies, [
            {"base64": base64.b64encode(b"top secret").decode(), "type": 15, "ret": 0},
            {"type": 16, "ret": 0},
            {"type": -6, "ret": 0},
        ])


class MemoryTest(unittest.TestCase):
    """Under a 1 GiB address-space limit no message takes the service down."""

    def test_hostile_messages_under_an_address_space_limit(self):
        if sanitized():
            self.skipTest("sanitizers reserve more address space than the limit")
        with Bridge(BIN_DIR, service_limits={resource.RLIMIT_AS: 1 << 30}) as bridge:
            s, head = handshake(bridge.port)
            self.assertTrue(head.startswith(b"HTTP/1.1 101"), head)
            big = 60 << 20
            s.sendall(masked(0x1, b"[" * big))                         # nesting
            s.sendall(masked(0x1, b"[" + b"0," * (big // 2) + b"0]"))  # many values
            s.sendall(masked(0x1, b'{"type":0}'))
            opcode, payload = read_frame(s)
            self.assertEqual(opcode, 0x1)
            self.assertEqual(json.loads(payload)["type"], 0)
            # Beyond the message limit: refused before the payload is read.
            s.sendall(bytes([0x81, 0x80 | 127]) + struct.pack(">Q", 65 << 20) + b"\x01\x02\x03\x04")
            self.assertEqual(read_frame(s), (0x8, struct.pack(">H", 1009)))
            s.close()
            s, _ = handshake(bridge.port)
            s.sendall(masked(0x1, b'{"type":0}'))
            self.assertEqual(read_frame(s)[0], 0x1)
            s.close()
            self.assertIsNone(bridge.service.poll())


class ConnectionBoundsTest(unittest.TestCase):
    def test_floods_trickles_and_silence_are_dropped(self):
        settings = "最大连接数=16\r\n握手超时毫秒=1000\r\n空闲超时毫秒=500\r\n"
        with Bridge(BIN_DIR, service_settings=settings,
                    service_limits={resource.RLIMIT_NOFILE: 128}) as bridge:
            pid = bridge.service.pid
            s, _ = handshake(bridge.port)
            s.sendall(masked(0x1, b'{"type":0}'))
            read_frame(s)
            s.close()
            wait_until(lambda: bridge.service_log().count("断开连接") >= 1, what="first client gone")
            baseline = threads_of(pid)

            silent = [socket.create_connection(("127.0.0.1", bridge.port)) for _ in range(200)]
            wait_until(lambda: "连接数已达上限 16" in bridge.service_log(), what="the bound")
            # The silent ones are dropped after the handshake time-out; then a
            # client is served again and the threads are back.
            wait_until(lambda: bridge.service_log().count("握手超时") >= 16, what="handshake time-outs")
            for c in silent:
                c.close()
            wait_until(lambda: threads_of(pid) <= baseline, what="threads back")

            # A request that trickles in is cut off by the same deadline.
            t = socket.create_connection(("127.0.0.1", bridge.port), timeout=30)
            request = b"GET / HTTP/1.1\r\nHost: x\r\n"
            ended = False
            start = time.monotonic()
            for byte in request * 10:
                try:
                    t.sendall(bytes([byte]))
                except OSError:
                    ended = True
                    break
                time.sleep(0.05)
                if time.monotonic() - start > 3:
                    break
            t.settimeout(10)
            try:
                ended = ended or t.recv(1) == b""
            except OSError:
                ended = True
            self.assertTrue(ended)
            t.close()

            # A client that answers pings stays; one that does not is ended.
            quiet, _ = handshake(bridge.port)
            self.assertEqual(read_frame(quiet), (0x9, b""))
            self.assertEqual(read_frame(quiet), (0x8, struct.pack(">H", 1001)))
            quiet.close()
            replies = as_user(None, bridge.port, [{"type": 0}])
            self.assertEqual(replies[0]["type"], 0)
            self.assertIn("连接超时", bridge.service_log())


class LeftClientsTest(unittest.TestCase):
    def test_cancels_of_clients_that_left_do_not_stall_an_honest_command(self):
        # 40 clients send a cancel during a running operation and leave at
        # once; a client that stays is answered in well under the 20 s that
        # cancels queued one after another behind the device's turn took.
        with Bridge(BIN_DIR) as bridge:
            keeper, _ = handshake(bridge.port)
            keeper.sendall(masked(0x1, b'{"type":21,"TimeOut":60,"numType":0}'))
            honest, _ = handshake(bridge.port)
            leavers = [handshake(bridge.port)[0] for _ in range(40)]
            for c in leavers:
                c.sendall(masked(0x1, b'{"type":2}'))
            for c in leavers:
                c.close()
            start = time.monotonic()
            honest.sendall(masked(0x1, b'{"type":39}'))
            opcode, payload = read_frame(honest)
            elapsed = time.monotonic() - start
            self.assertEqual(opcode, 0x1)
            reply = json.loads(payload)
            self.assertEqual(reply["type"], 39)
            # 0; or, for a cancel sent before its client left (it still
            # runs): -7 while it holds the link, 27 when it reaches the
            # terminal while the honest command waits for its answer.
            self.assertIn(reply["ret"], (0, -7, 27))
            self.assertLess(elapsed, 5.0)
            honest.close()
            keeper.close()
            self.assertIsNone(bridge.service.poll())


if __name__ == "__main__":
    BIN_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
