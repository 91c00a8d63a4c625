"""Drives the MZRTQLNVService program over real sockets.

The program runs with its hidden --echo option, which answers every text
message with itself, so the WebSocket layer can be checked end to end:
handshake, framing, fragments, control frames, origins, limits, texts, the
service log and stopping.

usage: test_service_protocol.py <path of MZRTQLNVService>
"""
import asyncio
import os
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import websockets

BINARY = None
SAMPLE_KEY = "dGhlIHNhbXBsZSBub25jZQ=="
SAMPLE_ACCEPT = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="
SANITIZER_MARKS = (b"ERROR: AddressSanitizer", b"WARNING: ThreadSanitizer",
                   b"runtime error:", b"ERROR: LeakSanitizer")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Service:
    """One run of the program in its own module directory."""

    def __init__(self, module_dir, args=("--foreground", "--echo", "--port", "0"), env_extra=None):
        env = dict(os.environ, KVQ_MODULE_DIR=module_dir)
        env.pop("NOTIFY_SOCKET", None)
        env.pop("INVOCATION_ID", None)
        env.update(env_extra or {})
        self.module_dir = module_dir
        self.proc = subprocess.Popen([BINARY, *args], env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.port = None
        self.term_sent = False

    def terminate(self):
        """One SIGTERM only: a second one ends the program at once."""
        if not self.term_sent and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.term_sent = True

    def wait_listening(self):
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        if not ready:
            raise AssertionError("service did not report listening")
        line = self.proc.stdout.readline().decode()
        m = re.search(r"listening on ([\d.]+):(\d+)", line)
        if not m:
            raise AssertionError("unexpected first line: %r, stderr %r" % (line, self.proc.stderr.read()))
        self.port = int(m.group(2))
        return self

    def stop(self, test):
        """SIGTERM; the program must end by itself with code 0 and no sanitizer report."""
        self.terminate()
        try:
            _, err = self.proc.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.communicate()
            test.fail("service did not stop on SIGTERM")
        for mark in SANITIZER_MARKS:
            test.assertNotIn(mark, err, err.decode(errors="replace"))
        test.assertEqual(self.proc.returncode, 0, err.decode(errors="replace"))

    def log(self):
        with open(os.path.join(self.module_dir, "KevaroDemo.log"), "rb") as f:
            return f.read()

    def wait_log(self, gbk_bytes, count=1, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.log().count(gbk_bytes) >= count:
                return True
            time.sleep(0.05)
        return False


def mask_frame(opcode, payload, fin=True, masked=True, mask=b"\x11\x22\x33\x44"):
    head = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    mbit = 0x80 if masked else 0
    if n <= 125:
        head += bytes([mbit | n])
    elif n <= 0xFFFF:
        head += bytes([mbit | 126]) + struct.pack(">H", n)
    else:
        head += bytes([mbit | 127]) + struct.pack(">Q", n)
    if not masked:
        return head + payload
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


class RawClient:
    """A plain-socket client: exact bytes both ways."""

    def __init__(self, port, origin=None, key=SAMPLE_KEY):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=15)
        self.buf = b""
        request = ("GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n"
                   % (port, key))
        if origin is not None:
            request += "Origin: %s\r\n" % origin
        self.sock.sendall((request + "\r\n").encode())
        self.response = self._read_until(b"\r\n\r\n")

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError
        self.buf += chunk

    def _read_until(self, marker):
        while marker not in self.buf:
            self._fill()
        end = self.buf.index(marker) + len(marker)
        out, self.buf = self.buf[:end], self.buf[end:]
        return out

    def _read_exact(self, n):
        while len(self.buf) < n:
            self._fill()
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def send(self, data):
        self.sock.sendall(data)

    def read_frame(self):
        """(first byte, header length, payload) of the next server frame."""
        b0, b1 = self._read_exact(2)
        code = b1 & 0x7F
        header = 2
        n = code
        if code == 126:
            n = struct.unpack(">H", self._read_exact(2))[0]
            header = 4
        elif code == 127:
            n = struct.unpack(">Q", self._read_exact(8))[0]
            header = 10
        self.assert_unmasked = not (b1 & 0x80)
        return b0, header, self._read_exact(n)

    def read_to_end(self):
        """Frames until the server closes the TCP connection."""
        frames = []
        try:
            while True:
                frames.append(self.read_frame())
        except (EOFError, ConnectionResetError):
            return frames

    def close(self):
        self.sock.close()


class ProtocolTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.service = Service(cls.tmp.name).wait_listening()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop(unittest.TestCase())
        cls.tmp.cleanup()

    def url(self):
        return "ws://127.0.0.1:%d/" % self.service.port

    def test_handshake_answer_is_exact(self):
        c = RawClient(self.service.port)
        self.assertEqual(c.response,
                         b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                         b"Connection: Upgrade\r\nSec-WebSocket-Accept: " + SAMPLE_ACCEPT.encode()
                         + b"\r\n\r\n")
        c.close()

    def test_request_without_key_is_refused(self):
        s = socket.create_connection(("127.0.0.1", self.service.port), timeout=15)
        s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nsec-websocket-key: " + SAMPLE_KEY.encode() + b"\r\n\r\n")
        self.assertTrue(s.recv(100).startswith(b"HTTP/1.1 400 Bad Request\r\n"))
        s.close()

    def test_length_forms_both_ways(self):
        c = RawClient(self.service.port)
        for n, server_header in ((125, 2), (126, 4), (65535, 4), (65536, 10)):
            payload = bytes(ord("a") + i % 26 for i in range(n))
            c.send(mask_frame(0x1, payload))
            b0, header, got = c.read_frame()
            self.assertEqual(b0, 0x81)
            self.assertTrue(c.assert_unmasked)
            self.assertEqual(header, server_header, n)
            self.assertEqual(got, payload, n)
        c.close()

    def test_back_to_back_frames_empty_frame_and_fragments(self):
        c = RawClient(self.service.port)
        # Two short frames and an empty one in one segment, then a message in
        # three fragments with a ping between them and a character split
        # across fragments.
        chinese = "签名".encode()
        c.send(mask_frame(0x1, b"abc") + mask_frame(0x1, b"") + mask_frame(0x1, b"de")
               + mask_frame(0x1, b"[" + chinese[:2], fin=False)
               + mask_frame(0x9, b"ping!")
               + mask_frame(0x0, chinese[2:], fin=False)
               + mask_frame(0x0, b"]", fin=True))
        frames = [c.read_frame() for _ in range(4)]
        self.assertEqual([(f[0], f[2]) for f in frames],
                         [(0x81, b"abc"), (0x81, b"de"), (0x8A, b"ping!"),
                          (0x81, b"[" + chinese + b"]")])
        c.close()

    def test_fragmented_message_from_library_client(self):
        async def run():
            async with websockets.connect(self.url()) as ws:
                await ws.send(["第一段,", "second,", "第三段"])
                return await asyncio.wait_for(ws.recv(), 10)
        self.assertEqual(asyncio.run(run()), "第一段,second,第三段")

    def test_ping_gets_pong_and_close_is_answered(self):
        async def run():
            ws = await websockets.connect(self.url())
            await asyncio.wait_for(await ws.ping(b"are you there"), 10)
            await ws.send("after ping")
            reply = await asyncio.wait_for(ws.recv(), 10)
            await ws.close()
            return reply, ws.close_code
        before = self.service.log().count("断开连接".encode("gbk"))
        reply, code = asyncio.run(run())
        self.assertEqual(reply, "after ping")
        self.assertEqual(code, 1000)
        self.assertTrue(self.service.wait_log("断开连接".encode("gbk"), before + 1))

    def test_unmasked_frame_ends_connection_without_close_frame(self):
        c = RawClient(self.service.port)
        c.send(mask_frame(0x1, b"{}", masked=False))
        self.assertEqual(c.read_to_end(), [])
        c.close()

    def test_two_clients_get_their_own_answers(self):
        async def run():
            async with websockets.connect(self.url()) as a, websockets.connect(self.url()) as b:
                for i in range(20):
                    await a.send("A%d" % i)
                    await b.send("B%d" % i)
                got_a = [await asyncio.wait_for(a.recv(), 10) for _ in range(20)]
                got_b = [await asyncio.wait_for(b.recv(), 10) for _ in range(20)]
                return got_a, got_b
        got_a, got_b = asyncio.run(run())
        self.assertEqual(got_a, ["A%d" % i for i in range(20)])
        self.assertEqual(got_b, ["B%d" % i for i in range(20)])

    def test_origins(self):
        for origin, allowed in (("http://localhost:5173", True), ("https://127.0.0.1", True),
                                ("https://evil.example", False), ("null", False),
                                ("http://localhost.evil.example", False)):
            c = RawClient(self.service.port, origin=origin)
            if allowed:
                self.assertTrue(c.response.startswith(b"HTTP/1.1 101 "), origin)
            else:
                self.assertTrue(c.response.startswith(b"HTTP/1.1 403 Forbidden\r\n"), origin)
                self.assertEqual(c.read_to_end(), [])
                self.assertTrue(self.service.wait_log(("拒绝来源: " + origin).encode("gbk")))
            c.close()

    def test_oversized_header_closes_before_any_payload(self):
        c = RawClient(self.service.port)
        c.send(bytes([0x81, 0x80 | 127]) + struct.pack(">Q", 1 << 40) + b"\x01\x02\x03\x04")
        frames = c.read_to_end()
        self.assertEqual([(f[0], f[2]) for f in frames], [(0x88, struct.pack(">H", 1009))])
        c.close()

    def test_chinese_round_trip_and_log(self):
        text = '{"type":1,"TellerName":"张三","memo":"中文测试：签名"}'
        async def run():
            async with websockets.connect(self.url()) as ws:
                await ws.send(text)
                return await asyncio.wait_for(ws.recv(), 10)
        self.assertEqual(asyncio.run(run()), text)
        # The log holds the message in GBK, on a line with the time prefix.
        self.assertTrue(self.service.wait_log(text.encode("gbk")))
        line = [l for l in self.service.log().split(b"\r\n") if text.encode("gbk") in l][0]
        self.assertRegex(line.decode("gbk"),
                         r"^\d+年\d+月\d+日\d+时\d+分\d+秒\d+毫秒:" + re.escape(text) + "$")


class HostTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def write_config(self, text):
        with open(os.path.join(self.dir, "config.ini"), "wb") as f:
            f.write(text.encode("gbk"))

    def test_port_and_origins_from_config_and_log_kept_across_starts(self):
        port = free_port()
        self.write_config("[WebSocket后台服务]\r\n端口号=%d\r\n允许来源=null, https://teller.example\r\n" % port)
        first = Service(self.dir, args=("--foreground", "--echo")).wait_listening()
        self.assertEqual(first.port, port)
        for origin in ("null", "https://teller.example"):
            c = RawClient(port, origin=origin)
            self.assertTrue(c.response.startswith(b"HTTP/1.1 101 "), origin)
            c.send(mask_frame(0x1, b"first run"))
            self.assertEqual(c.read_frame()[2], b"first run")
            c.close()
        self.assertTrue(first.wait_log(b"first run"))
        first.stop(self)

        # A restart (after a crash, say) appends: the first run's lines stay,
        # whole, ahead of the second's.
        second = Service(self.dir, args=("--foreground", "--echo")).wait_listening()
        c = RawClient(port, origin="null")
        c.send(mask_frame(0x1, b"second run"))
        self.assertEqual(c.read_frame()[2], b"second run")
        c.close()
        self.assertTrue(second.wait_log(b"second run"))
        second.stop(self)
        lines = second.log().split(b"\r\n")
        self.assertEqual(lines[-1], b"")
        first_at = [i for i, l in enumerate(lines) if l.endswith(b":first run")]
        second_at = [i for i, l in enumerate(lines) if l.endswith(b":second run")]
        self.assertEqual(len(first_at), 2)
        self.assertEqual(len(second_at), 1)
        self.assertLess(max(first_at), second_at[0])
        for line in lines[:-1]:
            self.assertRegex(line.decode("gbk"), r"^\d+年\d+月\d+日\d+时\d+分\d+秒\d+毫秒:")
        # Readable by the owner and the log's group, nobody else.
        mode = os.stat(os.path.join(self.dir, "KevaroDemo.log")).st_mode & 0o777
        self.assertEqual(mode, 0o640)

    def test_stop_signal_ends_connected_clients(self):
        service = Service(self.dir).wait_listening()
        c = RawClient(service.port)
        c.send(mask_frame(0x1, b"hello"))
        self.assertEqual(c.read_frame()[2], b"hello")
        service.stop(self)
        self.assertEqual(c.read_to_end(), [])
        c.close()

    def test_port_in_use_fails_start(self):
        with socket.socket() as blocker:
            blocker.bind(("127.0.0.1", 0))
            blocker.listen(1)
            port = blocker.getsockname()[1]
            proc = subprocess.run([BINARY, "--foreground", "--port", str(port)],
                                  env=dict(os.environ, KVQ_MODULE_DIR=self.dir),
                                  capture_output=True, timeout=30)
        self.assertEqual(proc.returncode, 1)
        with open(os.path.join(self.dir, "KevaroDemo.log"), "rb") as f:
            self.assertIn("启动服务失败".encode("gbk"), f.read())

    def test_readiness_reported_to_service_manager(self):
        path = os.path.join(self.dir, "notify.sock")
        with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as notify:
            notify.bind(path)
            notify.settimeout(30)
            service = Service(self.dir, args=("--port", "0"), env_extra={"NOTIFY_SOCKET": path})
            message = notify.recv(4096).decode()
            self.assertIn("READY=1", message)
            port = int(re.search(r"listening on [\d.]+:(\d+)", message).group(1))
            c = RawClient(port)
            self.assertTrue(c.response.startswith(b"HTTP/1.1 101 "))
            c.close()
            service.terminate()
            self.assertIn("STOPPING=1", notify.recv(4096).decode())
            service.stop(self)

    def test_without_foreground_outside_systemd_it_explains(self):
        env = dict(os.environ, KVQ_MODULE_DIR=self.dir)
        env.pop("NOTIFY_SOCKET", None)
        env.pop("INVOCATION_ID", None)
        proc = subprocess.run([BINARY], env=env, capture_output=True, timeout=30)
        self.assertEqual(proc.returncode, 2)
        self.assertIn(b"--foreground", proc.stderr)


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
