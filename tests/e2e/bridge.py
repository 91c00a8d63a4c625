"""Starts the terminal simulator and the bridge service for the end-to-end
tests: the service's module directory holds a config.ini that selects the TCP
link to the simulator (or, with hid=True, the simulated HID bus); both listen
on free loopback ports."""
import os
import queue
import re
import shutil
import subprocess
import tempfile
import threading
import time


def write_config(path, sim_port, service_settings="", mode=1, extra_config=""):
    text = ("[电脑与设备通信模式]\r\nMode=%d\r\n"
            "[网络版]\r\nip=127.0.0.1\r\nport=%d\r\n" % (mode, sim_port))
    if service_settings:
        text += "[WebSocket后台服务]\r\n" + service_settings
    text += extra_config
    with open(path, "wb") as f:
        f.write(text.encode("gbk"))


class _Lines:
    """The lines a child prints, readable with a time-out."""

    def __init__(self, stream, copy_to=None):
        self.q = queue.Queue()
        self.copy_to = copy_to

        def pump():
            for raw in iter(stream.readline, b""):
                line = raw.decode("utf-8", "replace").rstrip("\n")
                if self.copy_to:
                    self.copy_to.write(line + "\n")
                    self.copy_to.flush()
                self.q.put(line)
            self.q.put(None)

        threading.Thread(target=pump, daemon=True).start()

    def wait_for(self, pattern, timeout):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no line matching %r" % pattern)
            try:
                line = self.q.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise RuntimeError("the program ended before printing %r" % pattern)
            m = re.search(pattern, line)
            if m:
                return m


class Bridge:
    def __init__(self, bin_dir, customer_delay_ms=300, workdir=None, service_settings="",
                 service_limits=None, hid=False, usb_also=False, extra_config=""):
        """`service_settings`: lines for the service's section of config.ini;
        `extra_config`: further sections of config.ini, as text;
        `service_limits`: {resource.RLIMIT_...: value} for the service;
        `usb_also`: the terminal is on the simulated HID bus as well while the
        link stays TCP (the cameras speak over USB whatever the link)."""
        self.bin_dir = bin_dir
        self.service_settings = service_settings
        self.extra_config = extra_config
        self.service_limits = service_limits or {}
        self.customer_delay_ms = customer_delay_ms
        self.hid = hid
        self.usb_also = usb_also
        self.own_workdir = workdir is None
        self.workdir = workdir or tempfile.mkdtemp(prefix="kvq-bridge-")
        self.module_dir = os.path.join(self.workdir, "module")
        self.public_dir = os.path.join(self.workdir, "public")
        self.sim = None
        self.service = None
        self.sim_port = None
        self.port = None

    @property
    def url(self):
        return "ws://127.0.0.1:%d" % self.port

    def start(self):
        os.makedirs(self.module_dir, exist_ok=True)
        os.makedirs(self.public_dir, exist_ok=True)
        self._sim_log = open(os.path.join(self.workdir, "sim.log"), "w")
        self.hid_dir = os.path.join(self.workdir, "hid")
        hid_args = []
        if self.hid or self.usb_also:
            os.makedirs(self.hid_dir, exist_ok=True)
            hid_args = ["--hid-dir", self.hid_dir]
        self.sim = subprocess.Popen(
            [os.path.join(self.bin_dir, "kvq-terminal-sim"), "--tcp", "127.0.0.1:0",
             "--customer-delay", str(self.customer_delay_ms), *hid_args],
            stdout=subprocess.PIPE, stderr=self._sim_log, stdin=subprocess.DEVNULL)
        self.sim_port = int(_Lines(self.sim.stdout).wait_for(r"ready tcp=(\d+)", 30).group(1))
        write_config(os.path.join(self.module_dir, "config.ini"), self.sim_port,
                     self.service_settings, 0 if self.hid else 1, self.extra_config)
        self._svc_log = open(os.path.join(self.workdir, "service.out"), "w")
        self._start_service(0)
        return self

    def _start_service(self, port):
        env = dict(os.environ, KVQ_MODULE_DIR=self.module_dir, KVQ_PUBLIC_DIR=self.public_dir)
        env.pop("KVQ_HID_SIM_DIR", None)
        if self.hid or self.usb_also:
            env["KVQ_HID_SIM_DIR"] = self.hid_dir
        limits = dict(self.service_limits)

        def apply_limits():
            import resource
            for which, value in limits.items():
                resource.setrlimit(which, (value, value))
        self.service = subprocess.Popen(
            [os.path.join(self.bin_dir, "MZRTQLNVService"), "--foreground", "--port", str(port)],
            stdout=subprocess.PIPE, stderr=self._svc_log, stdin=subprocess.DEVNULL, env=env,
            preexec_fn=apply_limits if limits else None)
        lines = _Lines(self.service.stdout, copy_to=self._svc_log)
        self.port = int(lines.wait_for(r"listening on [\d.]+:(\d+)", 30).group(1))

    def restart_service(self):
        """Stops the service and starts it again on the same port."""
        self.service.terminate()
        self.service.wait(20)
        self._start_service(self.port)

    def service_log(self):
        """The service log (UTF-8)."""
        with open(os.path.join(self.module_dir, "KevaroDemo.log"), "rb") as f:
            return f.read().decode("gbk", "replace")

    def stop(self):
        """Stops both programs; returns the service's exit code (None if it
        never started, negative when it had to be killed)."""
        for p in (self.service, self.sim):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(20)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        for f in ("_sim_log", "_svc_log"):
            if hasattr(self, f):
                getattr(self, f).close()
        code = self.service.returncode if self.service else None
        if self.own_workdir and code in (0, None):
            shutil.rmtree(self.workdir, ignore_errors=True)
        return code

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.stop()
            raise

    def __exit__(self, *exc):
        self.stop()
