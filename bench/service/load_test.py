#!/usr/bin/env python3
"""Many clients at once against MZRTQLNVService and kvq-terminal-sim.

Every client sends synchronous commands one after the other and checks that
each reply is exactly the one for its command: the terminal's version
(command 0) and serial number (command 39), which the device library asks
the terminal for each time, and the Base64 of a file only this client has
(command 15), so a reply that went to the wrong client shows. The clients
are kvq_ws_load_client (built with the tests, beside the service), so that
they take little of the machine's time. Meanwhile the service's resident
memory is sampled; after the clients have gone it must return to where it
started.

    load_test.py BIN_DIR [--clients 50] [--commands 1000] [--deadline 900]

Prints a summary; exits 0 when every command got exactly its reply and the
memory came back (within --memory-slack-mib), 1 otherwise. It stops by
itself: each reply waits at most 30 s and the whole run at most --deadline.
"""
import argparse
import asyncio
import os
import re
import sys
import tempfile
import time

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
    def __init__(self, clients, commands):
        self.total = clients * commands
        self.sent = self.good = self.wrong = self.lost = 0
        self.seconds = 0.0
        self.wrong_lines = []


async def clients(bin_dir, port, count, commands, file_dir, deadline):
    """Runs kvq_ws_load_client: `count` clients of `commands` commands each."""
    tally = Tally(count, commands)
    proc = await asyncio.create_subprocess_exec(
        os.path.join(bin_dir, "kvq_ws_load_client"), str(port), str(count), str(commands), file_dir,
        stdout=asyncio.subprocess.PIPE)
    try:
        out, _ = await asyncio.wait_for(proc.communicate(), deadline)
    except asyncio.TimeoutError:
        proc.kill()
        await proc.wait()
        raise
    lines = out.decode(errors="replace").splitlines()
    m = re.match(r"sent (\d+) good (\d+) wrong (\d+) lost (\d+) seconds ([\d.]+)", lines[0] if lines else "")
    if not m:
        raise RuntimeError("the load client printed no tally (exit code %s)" % proc.returncode)
    tally.sent, tally.good, tally.wrong, tally.lost = (int(m.group(i)) for i in range(1, 5))
    tally.seconds = float(m.group(5))
    tally.wrong_lines = [line.strip() for line in lines[1:]]
    return tally


async def sample_memory(pid, samples, stop):
    while not stop.is_set():
        samples.append(rss_kib(pid))
        await asyncio.sleep(0.05)


async def run(args, bridge, file_dir):
    pid = bridge.service.pid
    idle = thread_count(pid)
    # Warm up with as many clients at once as the run has: the library's
    # session and the link to the terminal exist, and the allocator has made
    # the per-thread pools that it keeps after the threads end, so that what
    # it keeps is not counted as growth.
    await clients(args.bin_dir, bridge.port, args.clients, 30, file_dir, args.deadline)
    if not await wait_for_threads(pid, idle):
        raise RuntimeError("the connection threads of the warm-up did not end")
    start = rss_kib(pid)

    samples = []
    stop = asyncio.Event()
    sampler = asyncio.create_task(sample_memory(pid, samples, stop))
    try:
        tally = await clients(args.bin_dir, bridge.port, args.clients, args.commands, file_dir,
                              args.deadline)
    finally:
        stop.set()
        await sampler

    # The clients have gone; the connection threads end and free what they held.
    if not await wait_for_threads(pid, idle):
        raise RuntimeError("the connection threads did not end after the clients left")
    end = rss_kib(pid)
    return tally, start, max(samples or [start]), end


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("bin_dir")
    ap.add_argument("--clients", type=int, default=50)
    ap.add_argument("--commands", type=int, default=1000)
    ap.add_argument("--deadline", type=float, default=900)
    ap.add_argument("--memory-slack-mib", type=float, default=4)
    args = ap.parse_args()

    with tempfile.TemporaryDirectory(prefix="kvq-load-") as file_dir:
        for i in range(args.clients):
            with open(os.path.join(file_dir, "client-%d.bin" % i), "wb") as f:
                f.write(("data of client %d " % i).encode() * (1 + i % 5))
        bridge = Bridge(args.bin_dir)
        try:
            bridge.start()
            tally, start, peak, end = asyncio.run(run(args, bridge, file_dir))
        finally:
            exit_code = bridge.stop()
    print("clients %d x commands %d = %d in %.1f s (%.0f commands/s)" % (
        args.clients, args.commands, tally.total, tally.seconds,
        tally.sent / tally.seconds if tally.seconds else 0))
    print("replies: %d exact, %d wrong, %d lost, %d never sent" % (
        tally.good, tally.wrong, tally.lost, tally.total - tally.sent))
    for w in tally.wrong_lines:
        print("  " + w)
    print("service memory: %.1f MiB at start, %.1f MiB peak, %.1f MiB after the clients left" % (
        start / 1024, peak / 1024, end / 1024))
    print("service exit code after the stop: %s" % exit_code)
    ok = (tally.good == tally.total and end <= start + args.memory_slack_mib * 1024
          and exit_code == 0)
    print("load test: %s" % ("passed" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
