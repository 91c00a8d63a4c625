"""End-to-end: web/demo.html in headless Chromium, served from a local HTTP
server, against MZRTQLNVService and kvq-terminal-sim.

    run_demo_e2e.py BIN_DIR WEB_DIR OUT_DIR

Exits 77 (skipped) when Chromium or Node.js are not installed.
"""
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bridge import Bridge  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
SKIP = 77


def node_modules_ready():
    """Every locked package (playwright-core, TypeScript) installed at its
    locked version."""
    with open(os.path.join(HERE, "package-lock.json")) as f:
        packages = json.load(f)["packages"]
    for path, entry in packages.items():
        if not path:
            continue
        try:
            with open(os.path.join(HERE, path, "package.json")) as f:
                if json.load(f)["version"] != entry["version"]:
                    return False
        except OSError:
            return False
    return True


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def node_tools():
    """The node program once Node.js and the locked packages are there
    (installs them with "npm ci" when missing); None, with the reason
    printed, when the tests must be skipped."""
    node = shutil.which("node")
    if node is None:
        print("SKIP: needs node (scripts/setup-deps.sh installs it)")
        return None
    if not node_modules_ready():
        npm = shutil.which("npm")
        if npm is None:
            print("SKIP: npm is not installed")
            return None
        subprocess.run([npm, "ci", "--no-audit", "--no-fund"], cwd=HERE, check=True)
    return node


def browser_tools():
    """node_tools(), and Chromium."""
    if not os.access(CHROMIUM, os.X_OK):
        print("SKIP: needs %s (scripts/setup-deps.sh installs it)" % CHROMIUM)
        return None
    return node_tools()


def drive_page(node, bin_dir, web_dir, script, args, customer_delay_ms):
    """Serves `web_dir`, starts the simulator and the service, and runs the
    Node.js `script` with the demo page's address and `args`; returns its
    exit code. A line "RESTART" from the script restarts the service (on the
    same port), after which the script reads "GO" on its input."""
    handler = functools.partial(QuietHandler, directory=web_dir)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        with Bridge(bin_dir, customer_delay_ms=customer_delay_ms, usb_also=True) as bridge:
            page = "http://127.0.0.1:%d/demo.html?ws=%s" % (server.server_address[1], bridge.url)
            print("page:", page)
            run = subprocess.Popen([node, os.path.join(HERE, script), page, *args],
                                   cwd=HERE, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   text=True)
            for line in run.stdout:
                print(line, end="", flush=True)
                if line.strip() == "RESTART":
                    bridge.restart_service()
                    run.stdin.write("GO\n")
                    run.stdin.flush()
            return run.wait(timeout=240)
    finally:
        server.shutdown()


def main():
    bin_dir, web_dir, out_dir = sys.argv[1:4]
    node = browser_tools()
    if node is None:
        return SKIP

    os.makedirs(out_dir, exist_ok=True)
    shot = os.path.join(out_dir, "demo-signed.png")
    viewer = os.path.join(bin_dir, "KevaroDemo")
    # The page asks for the service to go away and come back, to see the
    # client reconnect.
    code = drive_page(node, bin_dir, web_dir, "demo_e2e.mjs", [shot, viewer], customer_delay_ms=500)
    if code == 0:
        print("screenshot:", shot)
    return code


if __name__ == "__main__":
    sys.exit(main())
