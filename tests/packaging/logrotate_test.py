#!/usr/bin/python3
"""The shipped log rotation, on logs laid out as the programs leave them:
logrotate reads it without a complaint, and a rotation of a log that a
program holds open for appending keeps every line, leaves no gap before the
program's next line and keeps the log's owner, group and mode in the old
copies. Exits 77 (skipped) without logrotate.

    logrotate_test.py LOGROTATE_CONF_IN
"""
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SKIP = 77
CONF_IN = None
LOGROTATE = shutil.which("logrotate") or ("/usr/sbin/logrotate"
                                          if os.access("/usr/sbin/logrotate", os.X_OK) else None)
PREFIX = "2026年12月19日9时0分0秒0毫秒:".encode("gbk")


class LogRotationTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="kvq-logrotate-")
        self.logs = os.path.join(self.tmp.name, "log")
        os.mkdir(self.logs, 0o750)
        with open(CONF_IN, encoding="utf-8") as f:
            text = f.read().replace("@KVQ_PACKAGED_LOG_DIR@", self.logs)
        self.assertNotIn("@", text)
        self.conf = os.path.join(self.tmp.name, "kvq")
        with open(self.conf, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(self.conf, 0o644)
        self.state = os.path.join(self.tmp.name, "state")

    def tearDown(self):
        self.tmp.cleanup()

    def logrotate(self, *args):
        run = subprocess.run([LOGROTATE, "-s", self.state, *args, self.conf],
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertNotIn("error", (run.stdout + run.stderr).lower(), run.stdout + run.stderr)
        return run

    def test_read_without_complaint(self):
        service_log = os.path.join(self.logs, "KevaroDemo.log")
        open(service_log, "wb").close()
        run = self.logrotate("-d")
        # The service log is one of the logs it looks after.
        self.assertIn("considering log " + service_log, run.stdout + run.stderr)

    def test_rotating_a_log_held_open_for_appending(self):
        path = os.path.join(self.logs, "KVQDll交易流程日志.txt")
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o640)
        os.chmod(path, 0o640)
        try:
            group = None
            if os.geteuid() == 0:
                try:
                    import grp
                    group = grp.getgrnam("adm").gr_gid
                    os.chown(path, 0, group)
                except KeyError:
                    pass
            first = PREFIX + b"first week\r\n"
            os.write(fd, first)
            self.logrotate("-f")
            second = PREFIX + b"second week\r\n"
            os.write(fd, second)
            # The program's next line starts the emptied file: no hole of
            # zeros where the old lines were.
            with open(path, "rb") as f:
                self.assertEqual(f.read(), second)
            with open(path + ".1", "rb") as f:
                self.assertEqual(f.read(), first)

            # The next rotation compresses the older copy.
            self.logrotate("-f")
            os.write(fd, b"third\r\n")
            with gzip.open(path + ".2.gz", "rb") as f:
                self.assertEqual(f.read(), first)
            with open(path + ".1", "rb") as f:
                self.assertEqual(f.read(), second)
            for old in (path + ".1", path + ".2.gz"):
                st = os.stat(old)
                self.assertEqual(st.st_mode & 0o777, 0o640, old)
                self.assertEqual(st.st_uid, os.geteuid(), old)
                if group is not None:
                    self.assertEqual(st.st_gid, group, old)
        finally:
            os.close(fd)


def main():
    global CONF_IN
    CONF_IN = sys.argv.pop(1)
    if LOGROTATE is None:
        print("SKIP: logrotate is not installed")
        return SKIP
    result = unittest.main(exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
