"""Command 34 through the bridge service starts the real replay viewer: a
signing against the simulator writes the trajectory, the service starts
"XMLRestore" from its folder with that file, and the replay dialog appears
on the display at the signing area's size. Runs under a virtual X server.

    test_viewer_through_service.py BIN_DIR E2E_DIR
"""
import asyncio
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import websockets

BIN_DIR, E2E_DIR = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
sys.path.insert(0, E2E_DIR)
from bridge import Bridge  # noqa: E402

SAMPLES = os.path.join(E2E_DIR, "..", "..", "tools", "samples")
TITLE = "签名轨迹查看"


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("gave up waiting for " + what)


def dialog_window():
    """(id, geometry) of the replay dialog on the display, or None."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True).stdout.decode("utf-8", "replace")
    for line in tree.splitlines():
        if '"%s"' % TITLE in line:
            m = re.search(r"(0x[0-9a-f]+) .*?(\d+x\d+\+-?\d+\+-?\d+)", line)
            if m:
                return m.group(1), m.group(2)
    return None


class ViewerThroughServiceTest(unittest.TestCase):
    def test_command_34_shows_the_signature_on_the_display(self):
        work = tempfile.mkdtemp(prefix="kvq-viewer-e2e-")
        os.chdir(work)  # the viewer keeps its log in the working folder it inherits
        sys.path.insert(0, SAMPLES)
        import make_sample_pdf
        pdf = os.path.join(work, "form.pdf")
        with open(pdf, "wb") as f:
            f.write(make_sample_pdf.build(1, 0))
        xml = os.path.join(work, "签名 轨迹.xml")
        with Bridge(BIN_DIR, customer_delay_ms=100) as bridge:
            shutil.copy(os.path.join(BIN_DIR, "XMLRestore"), os.path.join(bridge.module_dir, "XMLRestore"))

            async def scenario():
                async with websockets.connect(bridge.url, max_size=None) as ws:
                    await ws.send(json.dumps({"type": 3, "PDFPath": pdf, "XmlPath": xml,
                                              "Location": "300,682,500,742", "Retain": "请签名",
                                              "Timeout": 60}, ensure_ascii=False))
                    signed = json.loads(await asyncio.wait_for(ws.recv(), 60))
                    await ws.send(json.dumps({"type": 34, "XMLPath": xml}, ensure_ascii=False))
                    started = json.loads(await asyncio.wait_for(ws.recv(), 60))
                    return signed, started
            signed, started = asyncio.run(scenario())
            self.assertEqual(signed["ret"], 0)
            self.assertEqual(started, {"type": 34, "ret": 0})

            # Far from the fault (a dialog that never comes): the viewer starts
            # GTK, which may take long on a machine shared with other runs.
            window, geometry = wait_for(dialog_window, 60, "the replay dialog")
            self.assertEqual(geometry, "600x300+0+0")
            log = os.path.join(work, "KevaroDemo1.log")
            self.assertTrue(os.path.exists(log))
            self.assertEqual(os.path.getsize(log), 0)

            # The viewer the service started for this test ends with it.
            props = subprocess.run(["xprop", "-id", window, "_NET_WM_PID"], capture_output=True).stdout.decode()
            pid = int(re.search(r"= (\d+)", props).group(1))
            os.kill(pid, signal.SIGTERM)
            wait_for(lambda: dialog_window() is None, 60, "the dialog to go")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    for tool in ("xwininfo", "xprop"):
        if shutil.which(tool) is None:
            print(tool + " is not installed: skipped")
            sys.exit(77)
    unittest.main(argv=sys.argv[:1])
