"""scripts/run-demo.sh as a person runs it: the page and its scripts are
served, the service answers the page's commands through the simulator, and an
interrupt (Ctrl-C reaches the whole process group) stops every program and
removes the demo's work folder.

    test_run_demo.py BIN_DIR
"""
import asyncio
import json
import os
import re
import signal
import socket
import subprocess
import sys
import unittest
import urllib.request

import websockets

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bridge import _Lines  # noqa: E402

BIN_DIR = None
ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def refuses(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5):
            return False
    except ConnectionRefusedError:
        return True


class RunDemoTest(unittest.TestCase):
    def test_serves_the_page_drives_the_terminal_and_stops_on_interrupt(self):
        demo = subprocess.Popen(
            ["bash", os.path.join(ROOT, "scripts", "run-demo.sh"), "--bin-dir", BIN_DIR, "--no-open"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
            start_new_session=True)
        try:
            lines = _Lines(demo.stdout, copy_to=sys.stdout)
            work = lines.wait_for(r"logs in (\S+)", 60).group(1)
            page = lines.wait_for(r"page (http://127\.0\.0\.1:(\d+)/demo\.html\?ws=(\S+))", 60)
            url, http_port, ws_url = page.group(1), int(page.group(2)), page.group(3)
            ws_port = int(re.search(r":(\d+)$", ws_url).group(1))

            with urllib.request.urlopen(url, timeout=20) as r:
                self.assertEqual(r.status, 200)
                self.assertIn("柜台终端演示", r.read().decode("utf-8"))
            with urllib.request.urlopen(url.split("demo.html")[0] + "kvq-client.js", timeout=20) as r:
                self.assertEqual(r.status, 200)

            async def device_info():
                async with websockets.connect(ws_url, origin="http://127.0.0.1:%d" % http_port) as ws:
                    await ws.send(json.dumps({"type": 39}))
                    return json.loads(await asyncio.wait_for(ws.recv(), 30))
            reply = asyncio.run(device_info())
            self.assertEqual((reply["type"], reply["ret"]), (39, 0))
            self.assertEqual(reply.get("deviceSerial"), "KVQSIM0001", reply)

            os.killpg(demo.pid, signal.SIGINT)
            self.assertEqual(demo.wait(30), 0)
            lines.wait_for(r"run-demo: stopping", 10)
            for port in (http_port, ws_port):
                self.assertTrue(refuses(port), "port %d still open" % port)
            self.assertFalse(os.path.exists(work))
        finally:
            if demo.poll() is None:
                os.killpg(demo.pid, signal.SIGKILL)
                demo.wait()
            demo.stdout.close()

    def test_unknown_option_is_a_usage_error(self):
        run = subprocess.run(["bash", os.path.join(ROOT, "scripts", "run-demo.sh"), "--bogus"],
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(run.returncode, 2)
        self.assertIn("--bogus", run.stderr)


if __name__ == "__main__":
    BIN_DIR = sys.argv.pop(1)
    unittest.main(verbosity=2)
