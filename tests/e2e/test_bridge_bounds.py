"""The bridge service's bounds among local users who do not trust each other,
over real sockets: MZRTQLNVService (run as root, as the unit runs it) with
the device library against kvq-terminal-sim, small limits set in config.ini
so that each bound shows within seconds.

- connections are bounded per user from accept on: nobody's many half-open
  connections lock out neither root nor another user;
- a message must arrive whole within its deadline, however it is dripped;
- messages still arriving share one memory budget;
- a client that does not read is ended at the send time-out, and the
  service's memory goes back.

    test_bridge_bounds.py BIN_DIR
"""
import json
import os
import re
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
import test_bridge_hardening as hardening  # noqa: E402
from bridge import Bridge  # noqa: E402
from test_bridge_hardening import as_user, handshake, read_frame, threads_of, wait_until  # noqa: E402

BIN_DIR = None
NO_MASK = b"\x00\x00\x00\x00"  # payload bytes go as they are: big frames cost no Python time


def frame_header(length, opcode=0x1):
    return bytes([0x80 | opcode, 0x80 | 127]) + struct.pack(">Q", length) + NO_MASK


def padded_command(size):
    """{"type":0,...} of exactly `size` bytes."""
    head = b'{"type":0,"pad":"'
    return head + b"x" * (size - len(head) - 2) + b'"}'


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def ended(sock, timeout):
    """The first frame the service sends, b"" when it closed or reset the
    connection without one, None when nothing came within `timeout`."""
    sock.settimeout(timeout)
    try:
        return read_frame(sock)
    except (EOFError, ConnectionError):
        return b""
    except socket.timeout:
        return None


# Run as another user: opens COUNT plain TCP connections to PORT without a
# handshake, prints how many the service closed at once, keeps the rest
# until standard input closes.
HOLDER = r"""
import select, socket, sys, time
port, count = int(sys.argv[1]), int(sys.argv[2])
socks = [socket.create_connection(("127.0.0.1", port)) for _ in range(count)]
closed, deadline = set(), time.monotonic() + 5
while time.monotonic() < deadline and len(closed) < count:
    ready, _, _ = select.select([s for s in socks if s not in closed], [], [], 0.5)
    for s in ready:
        try:
            data = s.recv(1)
        except OSError:
            data = b""
        if not data:
            closed.add(s)
    if len(closed) == count - int(sys.argv[3]):
        break
print("closed", len(closed), flush=True)
sys.stdin.read()
"""


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv")
class PerUserBoundTest(unittest.TestCase):
    def test_one_users_connections_lock_out_no_one_else(self):
        # nobody may hold 8; the global bound is 24, 4 of them kept for root.
        settings = ("最大连接数=24\r\n每用户最大连接数=8\r\n特权保留连接数=4\r\n"
                    "握手超时毫秒=30000\r\n")
        with Bridge(BIN_DIR, service_settings=settings) as bridge:
            holder = subprocess.Popen(
                ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                 "/usr/bin/python3", "-c", HOLDER, str(bridge.port), "30", "8"],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, cwd="/")
            try:
                # The 22 beyond nobody's share are closed at once, before
                # their handshake could hold a slot.
                self.assertEqual(holder.stdout.readline().split(), ["closed", "22"])
                # Root and another user are still served while nobody holds
                # his 8 half-open connections.
                for user in (None, "daemon"):
                    replies = as_user(user, bridge.port, [{"type": 0}], timeout=30)
                    self.assertEqual(replies[0]["type"], 0, (user, replies))
                log = bridge.service_log()
                # One line for the episode, not one per refused connection.
                self.assertEqual(log.count("用户 65534 连接数已达每用户上限 8, 拒绝新连接"), 1, log)
            finally:
                holder.stdin.close()
                holder.wait(30)
                holder.stdout.close()
            self.assertIsNone(bridge.service.poll())


class MessageBoundsTest(unittest.TestCase):
    def test_a_dripped_frame_ends_at_its_deadline(self):
        # 62 MiB of a 64 MiB frame, then a byte every 0.3 s: each byte comes
        # well within the 1.5 s, the frame as a whole does not.
        settings = "帧超时毫秒=1500\r\n空闲超时毫秒=60000\r\n"
        with Bridge(BIN_DIR, service_settings=settings) as bridge:
            s, head = handshake(bridge.port)
            self.assertTrue(head.startswith(b"HTTP/1.1 101"), head)
            stop = threading.Event()
            start = time.monotonic()

            def drip():
                try:
                    s.sendall(frame_header(64 << 20) + b"a" * (62 << 20))
                    while not stop.wait(0.3):
                        s.sendall(b"a")
                except OSError:
                    pass
            dripper = threading.Thread(target=drip)
            dripper.start()
            try:
                end = ended(s, 10)
                elapsed = time.monotonic() - start
            finally:
                stop.set()
                dripper.join()
                s.close()
            self.assertIn(end, ((0x8, struct.pack(">H", 1001)), b""))
            self.assertLess(elapsed, 8)
            wait_until(lambda: "连接超时" in bridge.service_log(), what="the time-out's log line")
            replies = as_user(None, bridge.port, [{"type": 0}], timeout=30)
            self.assertEqual(replies[0]["type"], 0)

    def test_messages_still_arriving_share_one_budget(self):
        # 6.5 MiB for all of them: of three clients each sending all but the
        # last byte of a 6 MiB command, at most one can be held.
        settings = "未完成消息总字节数=6815744\r\n帧超时毫秒=20000\r\n"
        size = 6 << 20
        command = padded_command(size)
        with Bridge(BIN_DIR, service_settings=settings) as bridge:
            clients = [handshake(bridge.port)[0] for _ in range(3)]

            def send_most(c):
                try:
                    c.sendall(frame_header(size) + command[:-1])
                except OSError:
                    pass  # ended while sending
            senders = [threading.Thread(target=send_most, args=(c,)) for c in clients]
            for t in senders:
                t.start()
            for t in senders:
                t.join()
            wait_until(lambda: bridge.service_log().count("接收中的消息已占满内存上限") >= 2,
                       what="two clients refused")
            refused = (0x8, struct.pack(">H", 1009))
            answered = 0
            for c in clients:
                end = ended(c, 0.5)
                if end is None:
                    # Still held: its command completes and is answered.
                    c.sendall(command[-1:])
                    end = ended(c, 30)
                    if end not in (refused, b""):
                        self.assertEqual((end[0], json.loads(end[1])["type"]), (0x1, 0))
                        answered += 1
                else:
                    self.assertIn(end, (refused, b""))
                c.close()
            self.assertLessEqual(answered, 1)
            # Nothing of theirs is held any more: a new client's whole
            # command of the same size is received.
            s, _ = handshake(bridge.port)
            s.settimeout(30)
            s.sendall(frame_header(size) + command)
            opcode, payload = read_frame(s)
            self.assertEqual((opcode, json.loads(payload)["type"]), (0x1, 0))
            s.close()
            self.assertIsNone(bridge.service.poll())


class SendTimeoutTest(unittest.TestCase):
    def test_a_client_that_does_not_read_is_ended_and_its_memory_freed(self):
        settings = "发送超时毫秒=1500\r\n"
        tmp = tempfile.mkdtemp(prefix="kvq-bounds-")
        try:
            path = os.path.join(tmp, "big.bin")
            with open(path, "wb") as f:
                f.write(os.urandom(1 << 20) * 40)  # 40 MiB: 53 MiB of Base64
            request = json.dumps({"type": 15, "FileFullName": path}).encode()
            with Bridge(BIN_DIR, service_settings=settings) as bridge:
                pid = bridge.service.pid
                # Once read in full, so the baseline holds what reading it leaves.
                s, _ = handshake(bridge.port)
                s.settimeout(30)
                s.sendall(hardening.masked(0x1, request))
                opcode, payload = read_frame(s)
                self.assertEqual((opcode, json.loads(payload)["ret"]), (0x1, 0))
                s.close()
                wait_until(lambda: bridge.service_log().count("断开连接") >= 1, what="reader gone")
                baseline_kib = resident_kib(pid)
                baseline_threads = threads_of(pid)

                sleeper = socket.socket()
                sleeper.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
                sleeper.connect(("127.0.0.1", bridge.port))
                sleeper.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n"
                                b"Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                b"Sec-WebSocket-Version: 13\r\n\r\n")
                sleeper.sendall(hardening.masked(0x1, request))
                # Never read: the service gives up at the send time-out.
                wait_until(lambda: "发送超时, 客户端不再接收" in bridge.service_log(), timeout=20,
                           what="the send time-out")
                wait_until(lambda: bridge.service_log().count("断开连接") >= 2, what="sleeper gone")
                wait_until(lambda: threads_of(pid) <= baseline_threads, what="its thread back")
                if not hardening.sanitized():
                    # The reply (53 MiB, and the file) is not held any more.
                    wait_until(lambda: resident_kib(pid) < baseline_kib + 16 * 1024,
                               what="memory back (%d KiB before)" % baseline_kib)
                sleeper.close()
                replies = as_user(None, bridge.port, [{"type": 0}], timeout=30)
                self.assertEqual(replies[0]["type"], 0)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    BIN_DIR = os.path.abspath(sys.argv.pop(1))
    hardening.BIN_DIR = BIN_DIR
    unittest.main(verbosity=2)
