"""The Debian packages on this machine: installed with dpkg -i, the installed
service started in the foreground against the installed simulator, one form
signed through it with the project's Python client, a C program built from
the installed development files with `pkg-config --cflags --libs kvq` alone
and run against the simulator, the service stopped, the packages purged, and
nothing of them left behind.

    install_test.py PACKAGE_DIR SOURCE_DIR

Exits 77 (skipped) when not run as root, without dpkg, or when a kvq package
is installed already (this test removes only what it installed itself).
"""
import glob
import grp
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from bridge import _Lines  # noqa: E402
import dev_files  # noqa: E402

PACKAGE_DIR = SOURCE_DIR = None
PACKAGES = ["kvq-control", "kvq-service", "kvq-terminal-sim", "kvq-web", "kvq-dev"]
SKIP = 77
# What the packages put on the machine, and the system service's log folder
# (patterns).
LEFT_BEHIND = ["/usr/lib/kvq", "/etc/kvq", "/var/log/kvq", "/usr/share/kvq",
               "/usr/share/doc/kvq-control", "/usr/bin/kvqctl", "/usr/bin/kvq-testcon",
               "/usr/bin/kvq-terminal-sim", "/lib/systemd/system/MZRTQLNVService.service",
               "/usr/lib/systemd/user/MZRTQLNVService.service", "/etc/logrotate.d/kvq",
               "/usr/include/kvq", "/usr/include/kvqdll", "/usr/lib/*/pkgconfig/kvq*.pc",
               "/usr/lib/pkgconfig/kvq*.pc", "/usr/share/doc/kvq-dev",
               # an installed control's logs belong in the log folder, never
               # beside the commands
               "/usr/bin/*交易流程日志.txt"]


def left_behind():
    return [p for pattern in LEFT_BEHIND for p in glob.glob(pattern)]


def installed(name):
    out = subprocess.run(["dpkg-query", "-W", "-f=${Status}", name], capture_output=True, text=True)
    return out.returncode == 0 and "installed" in out.stdout.split()


def purge():
    return subprocess.run(["dpkg", "--purge"] + PACKAGES[::-1], capture_output=True, text=True)


def gbk_config(path, changes):
    with open(path, "rb") as f:
        text = f.read().decode("gbk")
    for old, new in changes:
        text, n = re.subn(old, new, text, count=1, flags=re.M)
        assert n == 1, old
    with open(path, "wb") as f:
        f.write(text.encode("gbk"))


class InstalledPackagesTest(unittest.TestCase):
    def setUp(self):
        self.debs = [glob.glob(os.path.join(PACKAGE_DIR, p + "_*.deb"))[0] for p in PACKAGES]
        self.work = tempfile.TemporaryDirectory(prefix="kvq-install-")
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
            if p.stdout:
                p.stdout.close()
        purge()
        self.work.cleanup()

    def start(self, argv, env=None):
        p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, env=env)
        self.procs.append(p)
        return p, _Lines(p.stdout, copy_to=sys.stdout)

    def test_install_sign_through_the_installed_service_and_purge(self):
        run = subprocess.run(["dpkg", "-i"] + self.debs, capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        for name in PACKAGES:
            self.assertTrue(installed(name), name)

        sim, sim_lines = self.start(["/usr/bin/kvq-terminal-sim", "--tcp", "127.0.0.1:0",
                                     "--customer-delay", "200"])
        sim_port = sim_lines.wait_for(r"ready tcp=(\d+)", 30).group(1)
        # The installed settings: the terminal over TCP, at the simulator.
        gbk_config("/etc/kvq/config.ini", [(r"^Mode=0$", "Mode=1"), (r"^port=5050$", "port=" + sim_port)])

        # Only the temporary files' folder is the test's own; config.ini and
        # the logs are found the way an installed service finds them.
        env = {k: v for k, v in os.environ.items() if not k.startswith("KVQ_")}
        env["KVQ_PUBLIC_DIR"] = os.path.join(self.work.name, "public")
        service, service_lines = self.start(
            ["/usr/lib/kvq/MZRTQLNVService", "--foreground", "--port", "0"], env=env)
        port = service_lines.wait_for(r"listening on 127\.0\.0\.1:(\d+)", 30).group(1)

        out = os.path.join(self.work.name, "out")
        form = os.path.join(self.work.name, "form.pdf")
        subprocess.run(["/usr/bin/python3", os.path.join(SOURCE_DIR, "tools/samples/make_sample_pdf.py"),
                        form], check=True)
        sign = subprocess.run(["/usr/bin/python3", os.path.join(SOURCE_DIR, "tools/sign_through_service.py"),
                               "--url", "ws://127.0.0.1:" + port, "--pdf", form, "--out", out],
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(sign.returncode, 0, sign.stdout + sign.stderr)
        with open(os.path.join(out, "signed.pdf"), "rb") as f:
            self.assertEqual(f.read(5), b"%PDF-")

        # The installed control, from /usr/bin, finds its library and the
        # same settings.
        ctl = subprocess.run(["/usr/bin/kvqctl", "call", "KVQ_GetSN"], capture_output=True,
                             text=True, timeout=60, env=dict(env, KVQ_UI="headless"))
        self.assertEqual((ctl.returncode, ctl.stdout.strip()), (0, '{"return":"KVQSIM0001"}'),
                         ctl.stderr)

        self.check_c_program(sim_port, env)

        service.send_signal(signal.SIGTERM)
        self.assertEqual(service.wait(30), 0)
        sim.send_signal(signal.SIGTERM)
        sim.wait(30)

        # The root service logged to the system's log folder, not beside its
        # settings.
        with open("/var/log/kvq/KevaroDemo.log", "rb") as f:
            self.assertIn('"type": 3', f.read().decode("gbk"))
        self.assertTrue(os.path.exists("/var/log/kvq/KVQDll交易流程日志.txt"))
        self.assertTrue(os.path.exists("/var/log/kvq/交易流程日志.txt"))
        self.assertEqual(sorted(os.listdir("/etc/kvq")), ["config.ini"])

        # The logs are root's and the administrators' (group adm) only, and
        # hold the signing by its sizes, never the signature's pictures.
        try:
            adm = grp.getgrnam("adm").gr_gid
        except KeyError:
            adm = 0
        st = os.stat("/var/log/kvq")
        self.assertEqual((st.st_mode & 0o7777, st.st_uid, st.st_gid), (0o750, 0, adm))
        for name in os.listdir("/var/log/kvq"):
            st = os.stat(os.path.join("/var/log/kvq", name))
            self.assertEqual((st.st_mode & 0o7777, st.st_uid, st.st_gid), (0o640, 0, adm), name)
            with open(os.path.join("/var/log/kvq", name), "rb") as f:
                self.assertIsNone(re.search(rb"[A-Za-z0-9+/=]{200,}", f.read()), name)
        if shutil.which("logrotate"):
            run = subprocess.run(["logrotate", "-d", "-s", os.path.join(self.work.name, "state"),
                                  "/etc/logrotate.d/kvq"], capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            self.assertIn("considering log /var/log/kvq/KevaroDemo.log", run.stdout + run.stderr)

        run = purge()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        for name in PACKAGES:
            self.assertFalse(installed(name), name)
        self.assertEqual(left_behind(), [])

    def check_c_program(self, sim_port, env):
        """The README's way from C: build with pkg-config alone, run."""
        work = os.path.join(self.work.name, "c")
        os.makedirs(work)
        pkg_env = dev_files.pkg_config_env(None, env)
        program = os.path.join(work, "utf8_round_trip")
        build = dev_files.build_c_program(dev_files.KVQDLL_PROGRAM, program, pkg_env, "kvqdll")
        self.assertEqual(build.returncode, 0, build.stdout + build.stderr)
        run = subprocess.run([program], capture_output=True, text=True, timeout=60, env=env)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

        if not dev_files.has_c_interface("/usr/lib/kvq/libKVQ.so"):
            print("SKIP: C program: the installed control library has no C interface yet")
            return
        program = os.path.join(work, "prog")
        build = dev_files.build_c_program(dev_files.c_program_source("/"), program, pkg_env)
        self.assertEqual(build.returncode, 0, build.stdout + build.stderr)
        run = dev_files.sign_with_c_program(program, work, "/", sim_port, env)
        sys.stdout.write(run.stdout)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("KVQSIM0001", run.stdout)


def main():
    global PACKAGE_DIR, SOURCE_DIR
    PACKAGE_DIR, SOURCE_DIR = sys.argv.pop(1), sys.argv.pop(1)
    if os.geteuid() != 0 or subprocess.run(["which", "dpkg"], capture_output=True).returncode != 0:
        print("SKIP: installing packages needs root and dpkg")
        return SKIP
    present = [p for p in PACKAGES if installed(p)]
    if present:
        print("SKIP: %s installed already; this test removes only what it installs" % ", ".join(present))
        return SKIP
    leftovers = left_behind()
    if leftovers:
        print("SKIP: files of an earlier install are here: %s" % ", ".join(leftovers))
        return SKIP
    result = unittest.main(exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
