"""Chinese text on the demo page in headless Chromium: rendered as glyphs with
the machine's fonts, and told apart from boxes with a font configuration that
holds no Chinese font.

    run_cjk_render.py WEB_DIR OUT_DIR

Exits 77 (skipped) when Chromium or Node.js are not installed.
"""
import functools
import http.server
import os
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from run_demo_e2e import SKIP, QuietHandler, browser_tools  # noqa: E402

# Latin fonts only: what a machine without a Chinese font has.
LATIN_ONLY = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>%s</cachedir>
</fontconfig>
"""


def main():
    web_dir, out_dir = sys.argv[1:3]
    node = browser_tools()
    if node is None:
        return SKIP

    os.makedirs(out_dir, exist_ok=True)
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(QuietHandler, directory=web_dir))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    page = "http://127.0.0.1:%d/demo.html" % server.server_address[1]
    script = os.path.join(HERE, "cjk_render.mjs")
    try:
        with tempfile.TemporaryDirectory(prefix="kvq-fonts-") as fonts:
            conf = os.path.join(fonts, "fonts.conf")
            with open(conf, "w") as f:
                f.write(LATIN_ONLY % os.path.join(fonts, "cache"))
            runs = [
                ("glyphs", dict(os.environ), "demo-cjk.png"),
                ("boxes", dict(os.environ, FONTCONFIG_FILE=conf), "demo-no-cjk-font.png"),
            ]
            for expect, env, shot in runs:
                print("--- expecting %s" % expect, flush=True)
                code = subprocess.run([node, script, page, os.path.join(out_dir, shot), expect],
                                      cwd=HERE, env=env, timeout=120).returncode
                if code != 0:
                    return code
        print("screenshots in", out_dir)
        return 0
    finally:
        server.shutdown()


if __name__ == "__main__":
    sys.exit(main())
