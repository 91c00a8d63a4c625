#!/usr/bin/env python3
"""Signs a PDF through the bridge service, as a web page would, and keeps
what comes back.

    sign_through_service.py --url ws://127.0.0.1:1919 --pdf form.pdf --out DIR

Reads the terminal's version and serial number (commands 0 and 39), then
starts a signing (command 3) and waits for its result message. Writes to DIR:
signed.pdf, signature.png, fingerprint.png and trajectory.xml (the service's
device library writes the trajectory there itself; the copy in the result
message must match it). Exits 1 when any step fails.
"""
import argparse
import asyncio
import base64
import json
import os
import sys

import websockets


async def ask(ws, command, timeout):
    await ws.send(json.dumps(command, ensure_ascii=False))
    while True:
        reply = json.loads(await asyncio.wait_for(ws.recv(), timeout))
        if reply.get("type") == command["type"]:
            return reply


async def run(args):
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    xml_path = os.path.join(out, "trajectory.xml")
    if os.path.exists(xml_path):
        os.remove(xml_path)
    async with websockets.connect(args.url, max_size=None) as ws:
        version = await ask(ws, {"type": 0}, 30)
        serial = await ask(ws, {"type": 39}, 30)
        print("terminal: version %s, serial %s (ret %d, %d)" % (
            version.get("version"), serial.get("deviceSerial"), version["ret"], serial["ret"]))
        if version["ret"] != 0 or serial["ret"] != 0:
            return 1
        print("signing %s: waiting for the customer..." % args.pdf)
        result = await ask(ws, {
            "type": 3,
            "PDFPath": os.path.abspath(args.pdf),
            "XmlPath": xml_path,
            "Location": args.location,
            "Retain": args.voice,
            "Timeout": args.timeout,
        }, args.timeout + 30)
    if result["ret"] != 0:
        print("signing failed: ret %d" % result["ret"])
        return 1
    files = {
        "signed.pdf": base64.b64decode(result["SignPdfBase64"]),
        "signature.png": base64.b64decode(result["SignNameBase64"]),
        "fingerprint.png": base64.b64decode(result["FingerPrintBase64"]),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print("  %-16s %8d bytes" % (name, len(data)))
    with open(xml_path, "rb") as f:
        written = f.read().decode("utf-8")
    if written != result["XML"]:
        print("trajectory.xml differs from the trajectory in the result message")
        return 1
    print("  %-16s %8d bytes (written by the service)" % ("trajectory.xml", len(written)))
    if not files["signed.pdf"].startswith(b"%PDF-") or not files["signature.png"].startswith(b"\x89PNG"):
        print("the signed document or the signature picture is not what it should be")
        return 1
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--url", default="ws://127.0.0.1:1919")
    ap.add_argument("--pdf", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--location", default="300,682,500,742",
                    help="signature box x1,y1,x2,y2 in points from the page's top left")
    ap.add_argument("--voice", default="请在签名区签名", help="prompt the terminal speaks")
    ap.add_argument("--timeout", type=int, default=120)
    return asyncio.run(run(ap.parse_args()))


if __name__ == "__main__":
    sys.exit(main())
