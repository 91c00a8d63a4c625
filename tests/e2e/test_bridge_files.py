"""Files the bridge service opens and writes for a client, over real sockets:
MZRTQLNVService (run as root, as the unit runs it) with the device library
against kvq-terminal-sim.

- a FIFO or a terminal device named as a document or a file answers at once
  with the file error, and meanwhile every other client is served;
- the service's own descriptors under /proc are not files a client can read;
- a Base64-to-file write or a signing's trajectory that does not fit on the
  disk keeps the old file and leaves nothing half-written.

    test_bridge_files.py BIN_DIR
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bridge import Bridge  # noqa: E402

BIN_DIR = None
HERE = os.path.dirname(os.path.abspath(__file__))
LINE_CLIENT = os.path.join(HERE, "ws_line_client.py")
SAMPLES = os.path.join(HERE, "..", "..", "tools", "samples")
# A command that is served at once takes well under a second; one stuck
# behind an open that blocks never comes back.
ANSWER_S = 10


class client(threading.Thread):
    """The line client (as `user`, or as this process for None), running
    `commands` on a thread of its own from the moment it is made."""

    def __init__(self, user, port, commands):
        super().__init__(daemon=True)
        self.argv = ["/usr/bin/python3", LINE_CLIENT, str(port)]
        if user:
            self.argv = ["setpriv", "--reuid=" + user, "--regid=nogroup", "--clear-groups"] + self.argv
        self.input = "\n".join(json.dumps(c) for c in commands) + "\n"
        self.out = None
        self.start()

    def run(self):
        try:
            self.out = subprocess.run(self.argv, input=self.input, capture_output=True, text=True,
                                      timeout=ANSWER_S, cwd="/").stdout
        except subprocess.TimeoutExpired:
            pass


def replies(c):
    """The replies of a client; fails when they did not all come in time."""
    c.join()
    if c.out is None:
        raise AssertionError("no answer within %d s" % ANSWER_S)
    return [json.loads(l) if l.startswith("{") else l for l in c.out.splitlines()]


class FilesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bridge = Bridge(BIN_DIR, customer_delay_ms=100).start()
        cls.tmp = tempfile.mkdtemp(prefix="kvq-files-")
        os.chmod(cls.tmp, 0o755)
        cls.fifo = os.path.join(cls.tmp, "form.pdf")
        os.mkfifo(cls.fifo)
        os.chmod(cls.fifo, 0o666)
        sys.path.insert(0, SAMPLES)
        import make_sample_pdf
        cls.pdf = os.path.join(cls.tmp, "real.pdf")
        with open(cls.pdf, "wb") as f:
            f.write(make_sample_pdf.build(1, 0))

    @classmethod
    def tearDownClass(cls):
        # A service thread still blocked on the FIFO (the fault) is let go,
        # so the service can stop.
        fd = os.open(cls.fifo, os.O_RDWR | os.O_NONBLOCK)
        os.close(fd)
        code = cls.bridge.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)
        if code != 0:
            raise AssertionError("the service ended with %s" % code)

    def assert_fifo_and_tty_refused(self, user):
        stuck = client(user, self.bridge.port, [
            {"type": 13, "PDFPath": self.fifo, "Timeout": 5},
            {"type": 15, "FileFullName": self.fifo},
            {"type": 23, "Filename": self.fifo},
            {"type": 13, "PDFPath": "/dev/ptmx", "Timeout": 5},
            {"type": 15, "FileFullName": "/dev/ptmx"},
            {"type": 23, "Filename": "/dev/ptmx"},
        ])
        # Root's commands are answered while the other client's run.
        root = client(None, self.bridge.port, [{"type": 0}, {"type": 39}])
        answers = replies(root)
        self.assertEqual([(a["type"], a["ret"]) for a in answers], [(0, 0), (39, 0)], answers)
        self.assertEqual(replies(stuck), [
            {"type": 13, "ret": -6},
            {"type": 15, "ret": -6},
            {"base64": "", "type": 23, "ret": -1},
            {"type": 13, "ret": -6},
            {"type": 15, "ret": -6},
            {"base64": "", "type": 23, "ret": -1},
        ])

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv")
    def test_fifo_and_tty_answer_at_once_for_another_user(self):
        self.assert_fifo_and_tty_refused("nobody")

    def test_fifo_and_tty_answer_at_once(self):
        self.assert_fifo_and_tty_refused(None)

    def test_own_descriptors_are_not_files_of_a_client(self):
        pid = self.bridge.service.pid
        fd_dir = "/proc/%d/fd" % pid
        logs = [n for n in os.listdir(fd_dir)
                if os.readlink(os.path.join(fd_dir, n)).endswith(".log")]
        self.assertTrue(logs, "the service keeps its log open")
        paths = []
        for n in logs:
            paths += ["/proc/self/fd/" + n, "/proc/thread-self/fd/" + n, "%s/%s" % (fd_dir, n)]
        paths += ["/proc/self/environ", "/proc/self/cmdline"]
        users = [None]
        if os.geteuid() == 0 and shutil.which("setpriv"):
            users.append("nobody")
        for user in users:
            got = replies(client(user, self.bridge.port,
                                 [{"type": 15, "FileFullName": p} for p in paths]))
            self.assertEqual(got, [{"type": 15, "ret": -6}] * len(paths), user)

    @unittest.skipUnless(os.geteuid() == 0, "mounting a tmpfs needs root")
    def test_writes_that_do_not_fit_keep_the_old_file(self):
        disk = tempfile.mkdtemp(prefix="kvq-tmpfs-")
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk]).returncode != 0:
            os.rmdir(disk)
            self.skipTest("cannot mount a tmpfs here")
        try:
            target = os.path.join(disk, "photo.jpg")
            with open(target, "wb") as f:
                f.write(b"old photo")
            content = base64.b64encode(os.urandom(96 * 1024)).decode()
            got = replies(client(None, self.bridge.port, [
                {"type": 16, "Base64": content, "Filename": target},
                {"type": 16, "Base64": content, "Filename": os.path.join(disk, "new.jpg")},
            ]))
            self.assertEqual(got, [{"type": 16, "ret": -6}] * 2)
            with open(target, "rb") as f:
                self.assertEqual(f.read(), b"old photo")
            self.assertEqual(sorted(os.listdir(disk)), ["photo.jpg"], "nothing half-written is left")
            # What fits replaces the old content whole.
            got = replies(client(None, self.bridge.port, [
                {"type": 16, "Base64": "bmV3", "Filename": target}]))
            self.assertEqual(got, [{"type": 16, "ret": 0}])
            with open(target, "rb") as f:
                self.assertEqual(f.read(), b"new")

            # A signing's trajectory on the disk once it is full.
            xml = os.path.join(disk, "trajectory.xml")
            with open(xml, "wb") as f:
                f.write(b"<old/>")
            with open(os.path.join(disk, "filler"), "wb", buffering=0) as f:
                try:
                    while True:
                        f.write(b"\0" * 4096)
                except OSError:
                    pass
            got = replies(client(None, self.bridge.port, [
                {"type": 3, "PDFPath": self.pdf, "XmlPath": xml, "Location": "300,682,500,742",
                 "Retain": "请签名", "Timeout": 30}]))
            self.assertEqual((got[0]["type"], got[0]["ret"]), (3, -6), got)
            with open(xml, "rb") as f:
                self.assertEqual(f.read(), b"<old/>")
            self.assertEqual(sorted(os.listdir(disk)), ["filler", "photo.jpg", "trajectory.xml"])
        finally:
            subprocess.run(["umount", "-l", disk])
            os.rmdir(disk)


if __name__ == "__main__":
    BIN_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
