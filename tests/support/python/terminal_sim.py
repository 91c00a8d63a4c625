"""kvq-terminal-sim started for one test: a free TCP port, a simulated HID
bus in a folder of the test's, the simulator's log in a file, and the
control's config.ini that points at it.

    sim = TerminalSim(program, work, '--customer-delay', '1500')
    sim.write_config(module_dir)            # mode 1: the terminal over TCP
    ...
    sim.wait_for_log('the customer finished')
    sim.stop()
"""
import os
import re
import subprocess
import time


class TerminalSim:
    def __init__(self, program, work, *args, tcp=True):
        """`tcp` False: the HID bus only (port None)."""
        self.hid_dir = os.path.join(work, 'hid')
        os.makedirs(self.hid_dir, exist_ok=True)
        self.log_path = os.path.join(work, 'sim.log')
        self.log = open(self.log_path, 'wb')
        listen = ['--tcp', '127.0.0.1:0'] if tcp else ['--no-tcp']
        self.proc = subprocess.Popen([program, *listen, '--hid-dir', self.hid_dir, *args],
                                     stdout=subprocess.PIPE, stderr=self.log)
        line = self.proc.stdout.readline().decode()
        ready = re.fullmatch(r'ready tcp=(\d*) hid=.*\n', line)
        if not ready or (tcp and not ready.group(1)):
            self.stop()
            raise RuntimeError('simulator did not start: %r' % line)
        self.port = int(ready.group(1)) if tcp else None

    def write_config(self, module_dir, mode=1, port=None):
        """config.ini in module_dir: the link mode, and this simulator's
        address (or `port`). GBK text, as the control reads and writes it."""
        ini = '[电脑与设备通信模式]\r\nMode=%d\r\n[网络版]\r\nip=127.0.0.1\r\nport=%d\r\n' % (
            mode, self.port if port is None else port)
        with open(os.path.join(module_dir, 'config.ini'), 'wb') as f:
            f.write(ini.encode('gbk'))

    def log_text(self):
        with open(self.log_path, 'rb') as f:
            return f.read().decode('utf-8', errors='replace')

    def wait_for_log(self, text, count=1, timeout=10.0):
        """True once `text` is in the log `count` times. The simulator logs
        from a thread of its own, so a line may land after its answer."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.log_text().count(text) >= count:
                return True
            time.sleep(0.05)
        return False

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.log.close()
