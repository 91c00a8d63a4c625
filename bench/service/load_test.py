#!/usr/bin/env python3
"""Many clients at once against MZRTQLNVService and kvq-terminal-sim.

Every client sends synchronous commands one after the other and checks that
each reply is exactly the one for its command: the terminal's version
(command 0) and serial number (command 39), which the device library asks
the terminal for each time, and the Base64 of a file only this client has
(command 15), so a reply that went to the wrong client shows. Meanwhile the
service's resident memory is sampled; after the clients have gone it must
return to where it started.

    load_test.py BIN_DIR [--clients 50] [--commands 1000] [--deadline 900]

Prints a summary; exits 0 when every command got exactly its reply and the
memory came back (within --memory-slack-mib), 1 otherwise. It stops by
itself: each reply waits at most 30 s and the whole run at most --deadline.
"""
import argparse
import asyncio
import base64
import json
import os
import sys
import tempfile
import time

import websockets

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from bridge import Bridge  # noqa: E402


def status_field(pid, name):
    """A number from /proc/PID/status (VmRSS in KiB, Threads, ...)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return 0


def rss_kib(pid):
    return status_field(pid, "VmRSS")


def thread_count(pid):
    return status_field(pid, "Threads")


async def wait_for_threads(pid, idle, deadline_s=60):
    """Waits until the service is back to its idle threads: every connection
    thread has ended and freed what it held. False when the deadline passed."""
    end = time.monotonic() + deadline_s
    while thread_count(pid) > idle:
        if time.monotonic() > end:
            return False
        await asyncio.sleep(0.02)
    return True


class Tally:
    def __init__(self):
        self.sent = 0
        self.good = 0
        self.wrong = []
        self.lost = 0


async def client(url, index, commands, files, tally):
    expected_file = base64.b64encode(files[index][1]).decode()
    plan = [
        ({"type": 0}, {"version": "1.0.0", "type": 0, "ret": 0}),
        ({"type": 39}, {"deviceSerial": "KVQSIM0001", "type": 39, "ret": 0}),
        ({"type": 15, "FileFullName": files[index][0]},
         {"base64": expected_file, "type": 15, "ret": 0}),
    ]
    async with websockets.connect(url, max_size=None) as ws:
        for k in range(commands):
            command, expected = plan[(index + k) % len(plan)]
            await ws.send(json.dumps(command))
            tally.sent += 1
            try:
                text = await asyncio.wait_for(ws.recv(), 30)
            except asyncio.TimeoutError:
                tally.lost += 1
                return
            # Member order matters too: compare the text.
            if text == json.dumps(expected, separators=(",", ":")):
                tally.good += 1
            elif len(tally.wrong) < 10:
                tally.wrong.append("client %d command %d: sent %s, got %.120s" % (
                    index, k, command["type"], text))
            else:
                tally.wrong.append("...")


async def sample_memory(pid, samples, stop):
    while not stop.is_set():
        samples.append(rss_kib(pid))
        await asyncio.sleep(0.05)


async def run(args, bridge, files):
    pid = bridge.service.pid
    idle = thread_count(pid)
    # Warm up with as many clients at once as the run has: the library's
    # session and the link to the terminal exist, and the allocator has made
    # the per-thread pools that it keeps after the threads end, so that what
    # it keeps is not counted as growth.
    warm = Tally()
    await asyncio.gather(*(client(bridge.url, i, 30, files, warm) for i in range(args.clients)))
    if not await wait_for_threads(pid, idle):
        raise RuntimeError("the connection threads of the warm-up did not end")
    start = rss_kib(pid)

    tally = Tally()
    samples = []
    stop = asyncio.Event()
    sampler = asyncio.create_task(sample_memory(pid, samples, stop))
    t0 = time.monotonic()
    await asyncio.wait_for(
        asyncio.gather(*(client(bridge.url, i, args.commands, files, tally)
                         for i in range(args.clients))),
        args.deadline)
    elapsed = time.monotonic() - t0
    stop.set()
    await sampler

    # The clients have gone; the connection threads end and free what they held.
    if not await wait_for_threads(pid, idle):
        raise RuntimeError("the connection threads did not end after the clients left")
    end = rss_kib(pid)
    return tally, elapsed, start, max(samples or [start]), end


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("bin_dir")
    ap.add_argument("--clients", type=int, default=50)
    ap.add_argument("--commands", type=int, default=1000)
    ap.add_argument("--deadline", type=float, default=900)
    ap.add_argument("--memory-slack-mib", type=float, default=4)
    args = ap.parse_args()

    tmp = tempfile.mkdtemp(prefix="kvq-load-")
    files = []
    for i in range(args.clients):
        path = os.path.join(tmp, "client-%d.bin" % i)
        data = ("data of client %d " % i).encode() * (1 + i % 5)
        with open(path, "wb") as f:
            f.write(data)
        files.append((path, data))

    bridge = Bridge(args.bin_dir)
    try:
        bridge.start()
        tally, elapsed, start, peak, end = asyncio.run(run(args, bridge, files))
    finally:
        exit_code = bridge.stop()
    total = args.clients * args.commands
    print("clients %d x commands %d = %d in %.1f s (%.0f commands/s)" % (
        args.clients, args.commands, total, elapsed, tally.sent / elapsed if elapsed else 0))
    print("replies: %d exact, %d wrong, %d lost, %d never sent" % (
        tally.good, len(tally.wrong), tally.lost, total - tally.sent))
    for w in tally.wrong:
        print("  " + w)
    print("service memory: %.1f MiB at start, %.1f MiB peak, %.1f MiB after the clients left" % (
        start / 1024, peak / 1024, end / 1024))
    print("service exit code after the stop: %s" % exit_code)
    ok = tally.good == total and end <= start + args.memory_slack_mib * 1024 and exit_code == 0
    print("load test: %s" % ("passed" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
