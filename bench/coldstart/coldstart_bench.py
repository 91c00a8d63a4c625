#!/usr/bin/env python3
"""Cold start to the first answer, against anchors measured in the same run.

Each start is a fresh process (the files are in the page cache, as on a
teller's PC after the first start of the day):

  empty          an empty C program, spawn to exit
  linked:HOST    the same empty program linked to every library HOST needs
                 at start (its DT_NEEDED list), spawn to exit: what the
                 loader alone costs for HOST
  +codecs:HOST   the same, with OpenCV's codecs as well: what a start cost
                 while the hosts linked them
  kvqctl         `kvqctl call KVQ_GetSN` against the terminal simulator over
                 TCP, spawn to the answer line on stdout
  service        MZRTQLNVService: spawn, its listening line, a WebSocket
                 client's connect and command 39 (getSN) to the reply

The cases run interleaved, one round after another; a round starts each case
--runs times and keeps the median. Printed: per case the median of the round
medians and their spread (min-max), each host against `empty` and against
its `linked:` anchor, and whether it is within --target-ms. It also says
whether a host's process had mapped OpenCV's codecs at its answer.

    coldstart_bench.py BIN_DIR [--rounds 7] [--runs 10] [--cpus 10,11]
                       [--baseline OTHER_BIN_DIR]

--baseline adds the two hosts of another build (an earlier revision) to the
same interleaved rounds, as "kvqctl@baseline" and "service@baseline".

Exits 1 when a host did not answer (each answer waits at most 30 s).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from bridge import _Lines, write_config  # noqa: E402
from ws_line_client import connect, read_message, send_frame  # noqa: E402

CODECS = "libopencv_imgcodecs"
DEADLINE_S = 30


def needed(path):
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True).stdout
    return [line.split("[", 1)[1].rstrip("]") for line in out.splitlines() if "(NEEDED)" in line]


def build_anchor(workdir, name, libs, bin_dir):
    source = os.path.join(workdir, "empty.c")
    with open(source, "w") as f:
        f.write("int main(void) { return 0; }\n")
    exe = os.path.join(workdir, name)
    args = ["cc", "-O2", source, "-o", exe]
    if libs:
        args += ["-L" + bin_dir, "-Wl,-rpath," + bin_dir, "-Wl,--no-as-needed"]
        args += ["-l:" + lib for lib in libs if not lib.startswith(("libc.so", "ld-linux"))]
    subprocess.run(args, check=True)
    return exe


def time_exit(exe):
    start = time.perf_counter()
    subprocess.run([exe], check=True, timeout=DEADLINE_S)
    return time.perf_counter() - start, None


def codecs_mapped(pid):
    try:
        with open("/proc/%d/maps" % pid) as f:
            return CODECS in f.read()
    except OSError:
        return None


class Hosts:
    def __init__(self, bin_dir, workdir, sim_port, name="module"):
        self.bin_dir = bin_dir
        self.module_dir = os.path.join(workdir, name)
        self.public_dir = os.path.join(workdir, name + "-public")
        os.makedirs(self.module_dir)
        os.makedirs(self.public_dir)
        write_config(os.path.join(self.module_dir, "config.ini"), sim_port)

    def kvqctl(self):
        # session keeps the process alive after its answer, so that what it
        # has mapped can be read; the time is taken at the answer.
        start = time.perf_counter()
        p = subprocess.Popen([os.path.join(self.bin_dir, "kvqctl"), "--module-dir", self.module_dir,
                              "--public-dir", self.public_dir, "session"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        try:
            p.stdin.write(b'{"call": "KVQ_GetSN"}\n')
            p.stdin.flush()
            line = _Lines(p.stdout).wait_for(r'"return"', DEADLINE_S)
            elapsed = time.perf_counter() - start
            if line is None:
                raise RuntimeError("kvqctl gave no answer")
            return elapsed, codecs_mapped(p.pid)
        finally:
            p.stdin.close()
            try:
                p.wait(DEADLINE_S)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    def service(self):
        env = dict(os.environ, KVQ_MODULE_DIR=self.module_dir, KVQ_PUBLIC_DIR=self.public_dir)
        env.pop("KVQ_HID_SIM_DIR", None)
        start = time.perf_counter()
        p = subprocess.Popen([os.path.join(self.bin_dir, "MZRTQLNVService"), "--foreground",
                              "--port", "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             stdin=subprocess.DEVNULL, env=env)
        try:
            port = int(_Lines(p.stdout).wait_for(r"listening on [\d.]+:(\d+)", DEADLINE_S).group(1))
            sock, head = connect(port, timeout=DEADLINE_S)
            try:
                if not head.startswith(b"HTTP/1.1 101"):
                    raise RuntimeError("the service refused the connection: %r" % head)
                send_frame(sock, 0x1, b'{"type":39}')
                reply = json.loads(read_message(sock))
                elapsed = time.perf_counter() - start
            finally:
                sock.close()
            if reply.get("ret") != 0:
                raise RuntimeError("getSN answered %r" % reply)
            return elapsed, codecs_mapped(p.pid)
        finally:
            p.terminate()
            try:
                p.wait(DEADLINE_S)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_dir")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--cpus", default="", help="pin this driver and its children, e.g. 10,11")
    parser.add_argument("--target-ms", type=float, default=40.0)
    parser.add_argument("--baseline", default="", help="another build's bin folder to compare")
    args = parser.parse_args()
    bin_dir = os.path.realpath(args.bin_dir)
    if args.cpus:
        os.sched_setaffinity(0, {int(c) for c in args.cpus.split(",")})

    with tempfile.TemporaryDirectory(prefix="kvq-coldstart-") as workdir:
        sim_log = open(os.path.join(workdir, "sim.log"), "w")
        sim = subprocess.Popen([os.path.join(bin_dir, "kvq-terminal-sim"), "--tcp", "127.0.0.1:0"],
                               stdout=subprocess.PIPE, stderr=sim_log, stdin=subprocess.DEVNULL)
        try:
            sim_port = int(_Lines(sim.stdout).wait_for(r"ready tcp=(\d+)", DEADLINE_S).group(1))
            hosts = Hosts(bin_dir, workdir, sim_port)
            programs = {"kvqctl": os.path.join(bin_dir, "kvqctl"),
                        "service": os.path.join(bin_dir, "MZRTQLNVService")}
            cases = {"empty": lambda e=build_anchor(workdir, "empty", [], bin_dir): time_exit(e)}
            for host, path in programs.items():
                libs = needed(path)
                linked = build_anchor(workdir, "linked_" + host, libs, bin_dir)
                with_codecs = build_anchor(workdir, "codecs_" + host,
                                           libs + ["libopencv_imgcodecs.so.406"], bin_dir)
                cases["linked:" + host] = lambda e=linked: time_exit(e)
                cases["+codecs:" + host] = lambda e=with_codecs: time_exit(e)
                cases[host] = getattr(hosts, host)
            if args.baseline:
                baseline = Hosts(os.path.realpath(args.baseline), workdir, sim_port, "baseline")
                for host in programs:
                    cases[host + "@baseline"] = getattr(baseline, host)
            medians = {name: [] for name in cases}
            mapped = {}
            for _ in range(args.rounds):
                for name, run in cases.items():
                    times = []
                    for _ in range(args.runs):
                        elapsed, has_codecs = run()
                        times.append(elapsed * 1000)
                        if has_codecs is not None:
                            mapped[name] = mapped.get(name, False) or has_codecs
                    medians[name].append(statistics.median(times))
        finally:
            sim.terminate()
            sim.wait(DEADLINE_S)
            sim_log.close()

    def mid(name):
        return statistics.median(medians[name])

    print("cold start, %d rounds x %d starts, cpus %s, load average %s"
          % (args.rounds, args.runs, args.cpus or "any", " ".join(
              "%.2f" % x for x in os.getloadavg())))
    print("%-18s %9s %19s" % ("case", "median ms", "round medians ms"))
    for name in cases:
        print("%-18s %9.1f %8.1f - %8.1f" % (name, mid(name), min(medians[name]),
                                              max(medians[name])))
    for host in programs:
        print("%s: %.1f ms = %.1fx empty, %.2fx linked (%.1f ms), codecs at the answer: %s; "
              "target <= %.0f ms: %s"
              % (host, mid(host), mid(host) / mid("empty"), mid(host) / mid("linked:" + host),
                 mid("linked:" + host), "mapped" if mapped.get(host) else "not mapped",
                 args.target_ms, "met" if mid(host) <= args.target_ms else "NOT met"))
        if args.baseline:
            other = host + "@baseline"
            print("%s: %.2fx the baseline (%.1f ms), whose codecs at the answer: %s"
                  % (host, mid(host) / mid(other), mid(other),
                     "mapped" if mapped.get(other) else "not mapped"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
