#!/usr/bin/env python3
"""Writes a small PDF to sign: a one- or more-page account opening form with a
signature line, in plain PDF 1.4 (Helvetica, no external libraries).

    make_sample_pdf.py OUT.pdf [--pages N] [--pad-mib M]

--pad-mib adds an uncompressed stream of M MiB (never drawn) so that large
documents can be produced for transfer tests; the file stays a valid PDF.
"""
import argparse
import random


def page_text(number, pages):
    lines = [
        (72, 770, 18, "Account Opening Form"),
        (72, 740, 10, "Branch 0106  -  Counter 3  -  Form KVQ-A1"),
        (72, 700, 12, "Name:            Zhang San"),
        (72, 680, 12, "ID number:       110101199003071234"),
        (72, 660, 12, "Account type:    Savings, RMB"),
        (72, 640, 12, "Initial deposit: 1,000.00"),
        (72, 600, 10, "I confirm that the information above is correct and agree"),
        (72, 586, 10, "to the terms and conditions of the account."),
        (72, 120, 12, "Customer signature: ______________________"),
        (420, 40, 9, "Page %d of %d" % (number, pages)),
    ]
    ops = ["BT"]
    for x, y, size, text in lines:
        text = text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
        ops.append("/F1 %d Tf 1 0 0 1 %d %d Tm (%s) Tj" % (size, x, y, text))
    ops.append("ET")
    # A frame around the signature area.
    ops.append("0.6 G 1 w 300 100 200 60 re S")
    return "\n".join(ops).encode("ascii")


def build(pages, pad_bytes):
    objects = []  # bytes of objects 1..n

    def add(body):
        objects.append(body)
        return len(objects)

    catalog = add(b"")  # filled below
    pages_obj = add(b"")
    font = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    kids = []
    for n in range(1, pages + 1):
        content = page_text(n, pages)
        stream = add(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        kids.append(add(
            b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] "
            b"/Resources << /Font << /F1 %d 0 R >> >> /Contents %d 0 R >>"
            % (pages_obj, font, stream)))
    extra = b""
    if pad_bytes > 0:
        rng = random.Random(7)
        pad = bytes(rng.getrandbits(8) for _ in range(min(pad_bytes, 1 << 16)))
        pad = (pad * (pad_bytes // len(pad) + 1))[:pad_bytes]
        padding = add(b"<< /Length %d >>\nstream\n" % len(pad) + pad + b"\nendstream")
        extra = b" /KvqPadding %d 0 R" % padding
    objects[catalog - 1] = b"<< /Type /Catalog /Pages %d 0 R%s >>" % (pages_obj, extra)
    objects[pages_obj - 1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
        b" ".join(b"%d 0 R" % k for k in kids), len(kids))

    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, catalog, xref)
    return bytes(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    ap.add_argument("--pages", type=int, default=1)
    ap.add_argument("--pad-mib", type=float, default=0)
    args = ap.parse_args()
    with open(args.out, "wb") as f:
        f.write(build(max(1, args.pages), int(args.pad_mib * 1024 * 1024)))


if __name__ == "__main__":
    main()
