"""The development files staged as the packages install them (the control's
and kvq-dev's components, below a folder of the test's own): pkg-config finds
the headers and libraries, the unversioned links name the versioned
libraries, the headers compile as C99 (and as C++), a C program built with
the pkg-config flags alone signs a form at the simulator and one of the
device library converts texts.

    dev_files_test.py BUILD_DIR SOURCE_DIR PREFIX PROGRAM_DIR VERSION SANITIZER
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import dev_files
from bridge import _Lines

BUILD_DIR = SOURCE_DIR = PREFIX = PROGRAM_DIR = VERSION = SANITIZER = None


class DevFilesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="kvq-dev-files-")
        cls.root = os.path.join(cls.tmp.name, "root")
        for component in ("control", "dev"):
            run = subprocess.run(["cmake", "--install", BUILD_DIR, "--component", component,
                                  "--prefix", PREFIX], capture_output=True, text=True,
                                 env=dict(os.environ, DESTDIR=cls.root))
            if run.returncode != 0:
                cls.tmp.cleanup()
                raise AssertionError(run.stdout + run.stderr)
        cls.env = dev_files.pkg_config_env(cls.root)
        cls.library_dir = os.path.join(cls.root, dev_files.LIBRARY_DIR)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_pkg_config_names_the_installed_headers_and_libraries(self):
        for name, library in dev_files.PC_LIBRARIES.items():
            with self.subTest(pc=name):
                self.assertEqual(dev_files.pkg_config(self.env, "--modversion", name), [VERSION])
                # Where kvq-control puts the libraries, not the build tree.
                plain = {k: v for k, v in self.env.items() if k != "PKG_CONFIG_SYSROOT_DIR"}
                self.assertEqual(dev_files.pkg_config(plain, "--variable=libdir", name), [PROGRAM_DIR])
                flags = dev_files.pkg_config(self.env, "--cflags", "--libs", name)
                includes = [f[2:] for f in flags if f.startswith("-I")]
                lib_dirs = [f[2:] for f in flags if f.startswith("-L")]
                self.assertEqual(lib_dirs, [self.library_dir])
                self.assertIn("-l" + library[3:-3], flags)
                self.assertIn("-Wl,-rpath," + self.library_dir, flags)
                self.assertTrue(os.path.exists(os.path.join(self.library_dir, library)), library)
                headers = [h for h in dev_files.HEADERS
                           if h.startswith("usr/include/%s/" % name)]
                self.assertTrue(headers)
                for header in headers:
                    include = os.path.relpath(header, "usr/include")
                    self.assertTrue(any(os.path.exists(os.path.join(d, include)) for d in includes),
                                    "%s not below %s" % (include, includes))

    def test_unversioned_links_name_the_versioned_libraries(self):
        for library in dev_files.PC_LIBRARIES.values():
            with self.subTest(library=library):
                built = os.path.join(BUILD_DIR, "bin", library)
                name = dev_files.soname(built)
                link = os.path.join(self.library_dir, library)
                if name is None or name == library:
                    # An unversioned library is its own link name.
                    self.assertFalse(os.path.islink(link))
                    continue
                self.assertEqual(os.readlink(link), name)
                self.assertTrue(os.path.isfile(os.path.join(self.library_dir, name)))
        self.assertEqual(dev_files.soname(os.path.join(self.library_dir, "libKVQDll.so")),
                         "libKVQDll.so.1")

    def test_headers_compile_as_c99_and_as_cpp(self):
        cflags = dev_files.pkg_config(self.env, "--cflags", "kvq", "kvqdll")
        source = os.path.join(dev_files.HERE, "headers_c99.c")
        # A declaration without a prototype would take any arguments in C.
        for compiler in (["cc", "-std=c99", "-pedantic-errors", "-Wstrict-prototypes"],
                         ["c++", "-x", "c++", "-std=c++17", "-pedantic-errors"]):
            with self.subTest(compiler=compiler[0]):
                run = subprocess.run(compiler + ["-Wall", "-Wextra", "-Werror", "-fsyntax-only"] +
                                     cflags + [source], capture_output=True, text=True)
                self.assertEqual(run.returncode, 0, run.stderr)

    def skip_under_sanitizer(self):
        if SANITIZER != "none":
            self.skipTest("a program without the sanitizer cannot load the %s-built library" % SANITIZER)

    def test_device_library_program_built_with_pkg_config_alone_converts_texts(self):
        self.skip_under_sanitizer()
        program = os.path.join(self.tmp.name, "utf8_round_trip")
        build = dev_files.build_c_program(dev_files.KVQDLL_PROGRAM, program, self.env, "kvqdll")
        self.assertEqual(build.returncode, 0, build.stdout + build.stderr)
        run = subprocess.run([program], capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_c_program_built_with_pkg_config_alone_signs_at_the_simulator(self):
        self.skip_under_sanitizer()
        if not dev_files.has_c_interface(os.path.join(self.library_dir, "libKVQ.so")):
            self.skipTest("this control library has no C interface yet")
        work = os.path.join(self.tmp.name, "run")
        os.makedirs(work)
        program = os.path.join(work, "prog")
        source = dev_files.c_program_source(self.root)
        if source == dev_files.STAND_IN:
            self.assertFalse(os.path.exists(os.path.join(SOURCE_DIR, "examples/c/kvq_sample.c")),
                             "the sample exists but kvq-dev does not ship it")
        build = dev_files.build_c_program(source, program, self.env)
        self.assertEqual(build.returncode, 0, build.stdout + build.stderr)
        self.assertIn(self.library_dir, dev_files.runpath(program))

        sim = subprocess.Popen([os.path.join(BUILD_DIR, "bin", "kvq-terminal-sim"), "--tcp", "127.0.0.1:0",
                                "--customer-delay", "200"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        try:
            port = _Lines(sim.stdout).wait_for(r"ready tcp=(\d+)", 30).group(1)
            run = dev_files.sign_with_c_program(program, work, self.root, port, os.environ)
        finally:
            sim.send_signal(signal.SIGTERM)
            try:
                sim.wait(30)
            except subprocess.TimeoutExpired:
                sim.kill()
                sim.wait()
            sim.stdout.close()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("KVQSIM0001", run.stdout)


if __name__ == "__main__":
    (BUILD_DIR, SOURCE_DIR, PREFIX, PROGRAM_DIR, VERSION, SANITIZER) = sys.argv[1:7]
    del sys.argv[1:7]
    if shutil.which("pkg-config") is None or shutil.which("cc") is None:
        print("SKIP: needs pkg-config and a C compiler")
        sys.exit(77)
    unittest.main(verbosity=2)
