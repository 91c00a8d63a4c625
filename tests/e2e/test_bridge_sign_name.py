"""Name, template and customer-edition signing through MZRTQLNVService and
the device library, against kvq-terminal-sim over TCP or the simulated HID
bus.

    test_bridge_sign_name.py BIN_DIR tcp|hid
"""
import asyncio
import base64
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

import websockets

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bridge import Bridge  # noqa: E402

BIN_DIR = None
MODE = None
SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "samples")


def stamp_png(w=60, h=30):
    """A small red PNG: the picture placed at the signature keyword."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\x00" + b"\xc8\x00\x00\xff" * w for _ in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


async def recv_json(ws, timeout=30):
    return json.loads(await asyncio.wait_for(ws.recv(), timeout))


class SignNameBridgeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bridge = Bridge(BIN_DIR, customer_delay_ms=200, hid=MODE == "hid", usb_also=True).start()
        cls.tmp = tempfile.TemporaryDirectory(prefix="kvq-bridge-signname-")

    @classmethod
    def tearDownClass(cls):
        code = cls.bridge.stop()
        cls.tmp.cleanup()
        if code != 0:
            raise AssertionError("the service ended with %s" % code)

    def exchange(self, *commands, answers=1):
        """Sends the commands on one connection; returns `answers` messages."""
        async def scenario():
            async with websockets.connect(self.bridge.url, max_size=None) as ws:
                for c in commands:
                    await ws.send(json.dumps(c, ensure_ascii=False))
                return [await recv_json(ws) for _ in range(answers)]
        return asyncio.run(asyncio.wait_for(scenario(), 120))

    def test_name_signing_picture_and_trajectory(self):
        xml = os.path.join(self.tmp.name, "姓名 轨迹.xml")
        [result] = self.exchange({"type": 11, "XmlPath": xml})
        self.assertEqual((result["type"], result["ret"]), (11, 0))
        self.assertTrue(base64.b64decode(result["base64"]).startswith(b"\x89PNG"))
        with open(xml, "rb") as f:
            self.assertIn(b"<ArrayOfPS", f.read())

    def test_template_signing_returns_a_checked_pdf(self):
        template = json.dumps({"title": "知情同意书",
                               "rows": ["监护人（本人）签名", "接种单位名称（印章）"]},
                              ensure_ascii=False)
        [result] = self.exchange({"type": 40, "Template": template, "Timeout": 30,
                                  "Signature": base64.b64encode(stamp_png()).decode()})
        self.assertEqual(list(result), ["type", "ret", "SignPdfBase64", "SignNameBase64",
                                        "FingerPrintBase64", "XML"])
        self.assertEqual(result["ret"], 0)
        pdf = os.path.join(self.tmp.name, "form.pdf")
        with open(pdf, "wb") as f:
            f.write(base64.b64decode(result["SignPdfBase64"]))
        self.assertEqual(subprocess.run(["qpdf", "--check", pdf], capture_output=True).returncode, 0)
        # A template without the keywords: the terminal refuses it.
        [refused] = self.exchange({"type": 40, "Template": '{"a":"b"}', "Timeout": 30,
                                   "Signature": base64.b64encode(stamp_png()).decode()})
        self.assertEqual(refused, {"type": 40, "ret": -7})

    def test_customer_edition_and_its_edit_command(self):
        sys.path.insert(0, SAMPLES)
        import make_sample_pdf
        pdf = os.path.join(self.tmp.name, "edition.pdf")
        with open(pdf, "wb") as f:
            f.write(make_sample_pdf.build(1, 0))
        results = self.exchange({"type": 56, "PDFPath": pdf, "SignType": 1,
                                 "Location": "300,682,500,742", "IsSnap": 1, "SignSetting": 0,
                                 "Timeout": 60}, answers=3)
        self.assertEqual([(r["type"], r["ret"]) for r in results], [(56, 1), (56, 1), (56, 0)])
        self.assertTrue(base64.b64decode(results[2]["PhotoBase64"]).startswith(b"\x89PNG"))
        self.assertTrue(base64.b64decode(results[2]["SignPdfBase64"]).startswith(b"%PDF-"))
        # The edit command always goes to the terminal on USB, which it has
        # in both modes.
        [edit] = self.exchange({"type": 57, "EditType": 2})
        self.assertEqual(edit, {"type": 57, "ret": 0})


if __name__ == "__main__":
    BIN_DIR, MODE = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
