"""The bridge service's commands over real sockets: MZRTQLNVService with the
device library, against kvq-terminal-sim.

    test_bridge_protocol.py BIN_DIR
"""
import asyncio
import base64
import json
import os
import sys
import tempfile
import unittest

import websockets

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bridge import Bridge  # noqa: E402

BIN_DIR = None
HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, "..", "..", "tools", "samples")


def sample_pdf(path):
    sys.path.insert(0, SAMPLES)
    import make_sample_pdf
    with open(path, "wb") as f:
        f.write(make_sample_pdf.build(1, 0))


async def recv_json(ws, timeout=20):
    return json.loads(await asyncio.wait_for(ws.recv(), timeout))


async def nothing_before(ws, probe_reply_type=999):
    """True when the next message on `ws` answers a probe sent now."""
    await ws.send(json.dumps({"type": probe_reply_type}))
    msg = await recv_json(ws)
    return msg == {"type": probe_reply_type, "ret": -1000}


class BridgeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bridge = Bridge(BIN_DIR, customer_delay_ms=800, usb_also=True).start()
        cls.tmp = tempfile.mkdtemp(prefix="kvq-bridge-test-")
        cls.pdf = os.path.join(cls.tmp, "form.pdf")
        sample_pdf(cls.pdf)

    @classmethod
    def tearDownClass(cls):
        code = cls.bridge.stop()
        # A clean stop: no sanitizer report, no crash at exit.
        if code != 0:
            raise AssertionError("the service ended with %s; see %s" % (code, cls.bridge.workdir))

    def run_async(self, coro):
        return asyncio.run(asyncio.wait_for(coro, 120))

    def connect(self):
        return websockets.connect(self.bridge.url, max_size=None)

    def test_two_clients_and_the_result_target(self):
        async def scenario():
            async with self.connect() as a:
                # Both get their own immediate replies.
                async with self.connect() as b:
                    await a.send('{"type":0}')
                    await b.send('{"type":39}')
                    self.assertEqual((await recv_json(a))["type"], 0)
                    self.assertEqual((await recv_json(b))["type"], 39)
                # A starts a confirmation; a client that connects afterwards
                # (a second tab, A still connected) does not take the result.
                await a.send(json.dumps({"type": 13, "PDFPath": self.pdf, "Timeout": 30}))
                await asyncio.sleep(0.2)
                async with self.connect() as c:
                    self.assertEqual(await recv_json(a), {"type": 13, "ret": 0})
                    self.assertTrue(await nothing_before(c))
                # A's next operation's result comes to A as well.
                await a.send(json.dumps({"type": 13, "PDFPath": self.pdf, "Timeout": 30}))
                self.assertEqual(await recv_json(a), {"type": 13, "ret": 0})
        self.run_async(scenario())

    def test_malformed_messages_are_ignored(self):
        async def scenario():
            async with self.connect() as ws:
                for junk in ["not json", "[1,2]", '{"type":0', "", "\"x\""]:
                    await ws.send(junk)
                await ws.send('{"type":0}')
                reply = await recv_json(ws)
                self.assertEqual(list(reply), ["version", "type", "ret"])
                self.assertEqual(reply["ret"], 0)
                await ws.send('{"Info":1}')
                self.assertEqual(await recv_json(ws), {"type": -1, "ret": -1000})
        self.run_async(scenario())

    def test_signing_through_the_service(self):
        xml_path = os.path.join(self.tmp, "签名 轨迹.xml")

        async def scenario():
            async with self.connect() as ws:
                await ws.send(json.dumps({
                    "type": 3, "PDFPath": self.pdf, "XmlPath": xml_path,
                    "Location": "300,682,500,742", "Retain": "请签名", "Timeout": 60},
                    ensure_ascii=False))
                return await recv_json(ws, timeout=60)
        result = self.run_async(scenario())
        self.assertEqual(list(result), ["type", "ret", "SignPdfBase64", "SignNameBase64",
                                        "FingerPrintBase64", "XML"])
        self.assertEqual(result["ret"], 0)
        self.assertTrue(base64.b64decode(result["SignPdfBase64"]).startswith(b"%PDF-"))
        self.assertTrue(base64.b64decode(result["SignNameBase64"]).startswith(b"\x89PNG"))
        self.assertIn("<ArrayOfPS", result["XML"])
        with open(xml_path, "rb") as f:
            self.assertEqual(f.read().decode("utf-8"), result["XML"])

    def test_chinese_texts_cross_the_wire(self):
        target = os.path.join(self.tmp, "文件 一.bin")

        async def scenario():
            async with self.connect() as ws:
                await ws.send(json.dumps({"type": 16, "Base64": "5Lit5paH",
                                          "Filename": target}, ensure_ascii=False))
                self.assertEqual(await recv_json(ws), {"type": 16, "ret": 0})
                await ws.send(json.dumps({"type": 15, "FileFullName": target},
                                         ensure_ascii=False))
                return await recv_json(ws)
        reply = self.run_async(scenario())
        self.assertEqual(reply, {"base64": "5Lit5paH", "type": 15, "ret": 0})
        with open(target, "rb") as f:
            self.assertEqual(f.read(), "中文".encode("utf-8"))

    def test_camera_frame_and_recording_through_the_service(self):
        video = os.path.join(self.tmp, "录像 1.avi")

        async def scenario():
            async with self.connect() as ws:
                await ws.send('{"type":58,"IsAutoCut":0,"Index":1}')
                frame = await recv_json(ws)
                await ws.send(json.dumps({"type": 24, "Filename": video}, ensure_ascii=False))
                recording = await recv_json(ws, timeout=60)
                return frame, recording
        frame, recording = self.run_async(scenario())
        self.assertEqual(list(frame), ["type", "ret", "FrameBase64"])
        self.assertEqual(frame["ret"], 0)
        self.assertTrue(base64.b64decode(frame["FrameBase64"]).startswith(b"\xff\xd8"))
        self.assertEqual(list(recording), ["type", "ret", "endTime"])
        self.assertEqual(recording["ret"], 0)
        with open(video, "rb") as f:
            self.assertEqual(f.read(4), b"RIFF")

    def test_the_signature_picture_location_is_kept(self):
        async def scenario():
            async with self.connect() as ws:
                await ws.send('{"type":63,"SignImgLocation":"120,40,360,160"}')
                return await recv_json(ws)
        self.assertEqual(self.run_async(scenario()), {"type": 63, "ret": 0})


if __name__ == "__main__":
    BIN_DIR = sys.argv.pop(1)
    unittest.main(verbosity=2)
