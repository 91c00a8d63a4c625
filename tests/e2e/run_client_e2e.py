"""The web client in headless Chromium on the demo page, against
MZRTQLNVService and kvq-terminal-sim: cancels, a time-out, the service
restarting mid-operation, and two tabs of one profile.

    run_client_e2e.py BIN_DIR WEB_DIR

Exits 77 (skipped) when Chromium or Node.js are not installed.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_demo_e2e import SKIP, browser_tools, drive_page  # noqa: E402


def main():
    bin_dir, web_dir = sys.argv[1:3]
    node = browser_tools()
    if node is None:
        return SKIP
    # The simulated customer takes 1.5 s, time enough to cancel while the
    # terminal waits for him.
    return drive_page(node, bin_dir, web_dir, "client_e2e.mjs", [], customer_delay_ms=1500)


if __name__ == "__main__":
    sys.exit(main())
