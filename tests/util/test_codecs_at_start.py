"""The hosts start without OpenCV's codecs: the service answers its first
command, and kvqctl a call, with no libopencv_imgcodecs in their address
space (the first picture loads them: picture_codecs_tests).

    test_codecs_at_start.py BIN_DIR
"""
import json
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from bridge import Bridge  # noqa: E402
from ws_line_client import connect, read_message, send_frame  # noqa: E402

BIN_DIR = None
CODECS = "libopencv_imgcodecs"


def codecs_mapped(pid):
    with open("/proc/%d/maps" % pid) as f:
        return CODECS in f.read()


def ws_connect(port):
    sock, head = connect(port, timeout=30)
    if not head.startswith(b"HTTP/1.1 101"):
        sock.close()
        raise AssertionError(head)
    return sock


def ask(sock, message):
    send_frame(sock, 0x1, json.dumps(message).encode())
    return json.loads(read_message(sock))


class CodecsAtStartTest(unittest.TestCase):
    def test_service_answers_its_first_command_without_the_codecs(self):
        with Bridge(BIN_DIR) as bridge:
            sock = ws_connect(bridge.port)
            try:
                reply = ask(sock, {"type": 39})
                self.assertEqual(reply["ret"], 0, reply)
                self.assertFalse(codecs_mapped(bridge.service.pid), "the service mapped " + CODECS)
            finally:
                sock.close()

    def test_kvqctl_answers_a_call_without_the_codecs(self):
        with Bridge(BIN_DIR) as bridge:
            kvqctl = subprocess.Popen(
                [os.path.join(BIN_DIR, "kvqctl"), "--module-dir", bridge.module_dir,
                 "--public-dir", bridge.public_dir, "session"],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                kvqctl.stdin.write(b'{"call": "KVQ_GetSN"}\n')
                kvqctl.stdin.flush()
                line = kvqctl.stdout.readline()
                self.assertIn(b'"return"', line)
                self.assertFalse(codecs_mapped(kvqctl.pid), "kvqctl mapped " + CODECS)
            finally:
                kvqctl.stdin.close()
                try:
                    kvqctl.wait(30)
                except subprocess.TimeoutExpired:
                    kvqctl.kill()
                    kvqctl.wait()


if __name__ == "__main__":
    BIN_DIR = sys.argv.pop(1)
    unittest.main()
