"""The Debian packages' contents: each holds what it must, everything lies
where Debian puts it, no program still points into the build tree, the
dependencies were read off the programs, the installed config.ini keeps
the service on this machine, and kvq-dev holds the headers, the pkg-config
files and the links to the versioned libraries, and no library of its own.

    check_packages.py PACKAGE_DIR BUILD_DIR
"""
import glob
import os
import subprocess
import sys
import tempfile
import unittest

import dev_files

PACKAGE_DIR = BUILD_DIR = None

# Files each package must hold (more may come, e.g. udev rules).
REQUIRED = {
    "kvq-control": [
        "usr/lib/kvq/libpath.so", "usr/lib/kvq/libkvqpictures.so",
        "usr/bin/kvqctl", "usr/bin/kvq-testcon", "usr/share/doc/kvq-control/examples/config.ini",
        "etc/logrotate.d/kvq",
    ],
    "kvq-service": [
        "usr/lib/kvq/MZRTQLNVService", "usr/lib/kvq/XMLRestore", "etc/kvq/config.ini",
        "lib/systemd/system/MZRTQLNVService.service",
        "usr/lib/systemd/user/MZRTQLNVService.service",
    ],
    "kvq-terminal-sim": ["usr/bin/kvq-terminal-sim"],
    "kvq-web": ["usr/share/kvq/web/demo.html", "usr/share/kvq/web/demo.js",
                "usr/share/kvq/web/kvq-client.js"],
    "kvq-dev": dev_files.HEADERS + [dev_files.FORM_MAKER],
}
# Debian packages this project's programs link (a few that must show up).
DEPENDS = {
    "kvq-control": ["libc6", "libgtk-3-0", "libhidapi-hidraw0", "libcurl4", "libtinyxml2-9"],
    "kvq-service": ["kvq-control (= ", "libsystemd0"],
    "kvq-terminal-sim": ["libc6", "libqpdf29"],
    "kvq-web": [],
    "kvq-dev": ["kvq-control (= "],
}
ROOTS = ("usr/lib/kvq/", "usr/bin/", "etc/kvq/", "etc/logrotate.d/", "usr/share/kvq/",
         "usr/share/doc/", "usr/include/",
         "lib/systemd/system/", "usr/lib/systemd/user/", "usr/lib/udev/rules.d/")
# Only the development package carries headers, and its pkg-config files.
DEV_ROOTS = ("usr/include/", "usr/lib/kvq/", "usr/share/doc/kvq-dev/")
SOURCE_DIR = os.path.join(dev_files.HERE, "..", "..")


def deb_of(name):
    found = glob.glob(os.path.join(PACKAGE_DIR, name + "_*.deb"))
    if len(found) != 1:
        raise AssertionError("expected one %s package in %s, found %s" % (name, PACKAGE_DIR, found))
    return found[0]


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True,
                          check=True).stdout.strip()


def conffiles(name):
    """The files the package `name` declares as conffiles."""
    with tempfile.TemporaryDirectory() as control:
        subprocess.run(["dpkg-deb", "-e", deb_of(name), control], check=True)
        with open(os.path.join(control, "conffiles")) as f:
            return f.read().split()


def files(deb):
    out = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True, check=True).stdout
    paths = []
    for line in out.splitlines():
        path = line.split(None, 5)[5].split(" -> ")[0]
        if not path.endswith("/"):
            paths.append(path[2:] if path.startswith("./") else path)
    return paths


class PackageTest(unittest.TestCase):
    def test_each_package_holds_its_files_where_debian_puts_them(self):
        for name, required in REQUIRED.items():
            with self.subTest(package=name):
                paths = files(deb_of(name))
                for path in required:
                    self.assertIn(path, paths)
                for path in paths:
                    if name == "kvq-dev" and path in dev_files.pc_files(paths):
                        continue  # checked below: where pkg-config looks
                    self.assertTrue(path.startswith(ROOTS), "%s: %s lies outside" % (name, path))
                    self.assertFalse(path.endswith((".a", ".o")), path)
                    if name != "kvq-dev":
                        self.assertFalse(path.endswith(".h"), path)

    def test_dependencies_are_read_off_the_programs(self):
        for name, wanted in DEPENDS.items():
            with self.subTest(package=name):
                depends = field(deb_of(name), "Depends")
                for dep in wanted:
                    self.assertIn(dep, depends)
        self.assertEqual(field(deb_of("kvq-web"), "Architecture"), "all")

    def test_programs_find_their_libraries_in_the_installed_layout(self):
        build = os.path.realpath(BUILD_DIR)
        for name in ("kvq-control", "kvq-service", "kvq-terminal-sim"):
            with tempfile.TemporaryDirectory() as root:
                subprocess.run(["dpkg-deb", "-x", deb_of(name), root], check=True)
                for path in files(deb_of(name)):
                    full = os.path.join(root, path)
                    with open(full, "rb") as f:
                        if f.read(4) != b"\x7fELF":
                            continue
                    dynamic = subprocess.run(["readelf", "-d", full], capture_output=True,
                                             text=True, check=True).stdout
                    with self.subTest(program=path):
                        self.assertNotIn(build, dynamic)
                        if "(NEEDED)" in dynamic and "[libKVQ" in dynamic:
                            self.assertRegex(dynamic, r"R(UN)?PATH.*\$ORIGIN")

    def test_dev_package_holds_headers_pkg_config_files_and_links(self):
        with tempfile.TemporaryDirectory() as root:
            for name in ("kvq-control", "kvq-dev"):
                subprocess.run(["dpkg-deb", "-x", deb_of(name), root], check=True)
            paths = files(deb_of("kvq-dev"))
            control_paths = files(deb_of("kvq-control"))
            pcs = dev_files.pc_files(paths)
            self.assertEqual(sorted(os.path.basename(p)[:-3] for p in pcs),
                             sorted(dev_files.PC_LIBRARIES))
            # Found by a person's pkg-config, without PKG_CONFIG_PATH.
            search = subprocess.run(["pkg-config", "--variable", "pc_path", "pkg-config"],
                                    capture_output=True, text=True, check=True).stdout.strip()
            for pc in pcs:
                self.assertIn("/" + os.path.dirname(pc), search.split(":"), pc)
            # Nothing but headers, pkg-config files, links and the sample: no
            # library of its own beside kvq-control's.
            for path in paths:
                if path in pcs:
                    continue
                with self.subTest(path=path):
                    self.assertTrue(path.startswith(DEV_ROOTS), path)
                    if path.startswith(dev_files.LIBRARY_DIR + "/"):
                        self.assertTrue(os.path.islink(os.path.join(root, path)), path)
            sample = os.path.join(SOURCE_DIR, "examples/c/kvq_sample.c")
            self.assertEqual(dev_files.SAMPLE in paths, os.path.exists(sample))

            env = dev_files.pkg_config_env(root)
            plain = {k: v for k, v in env.items() if k != "PKG_CONFIG_SYSROOT_DIR"}
            version = field(deb_of("kvq-dev"), "Version")
            for pc, library in dev_files.PC_LIBRARIES.items():
                with self.subTest(pc=pc):
                    self.assertEqual(dev_files.pkg_config(env, "--modversion", pc), [version])
                    self.assertEqual(dev_files.pkg_config(plain, "--variable=libdir", pc),
                                     ["/" + dev_files.LIBRARY_DIR])
                    link = os.path.join(dev_files.LIBRARY_DIR, library)
                    versioned = dev_files.soname(os.path.join(root, link))
                    if versioned in (None, library):
                        # An unversioned library is its own link name.
                        self.assertIn(link, control_paths)
                        self.assertNotIn(link, paths)
                        continue
                    self.assertIn(link, paths)
                    self.assertEqual(os.readlink(os.path.join(root, link)), versioned)
                    self.assertIn(os.path.join(dev_files.LIBRARY_DIR, versioned), control_paths)
                    self.assertNotIn(link, control_paths)
            self.assertIn(os.path.join(dev_files.LIBRARY_DIR, "libKVQDll.so.1"), control_paths)

    def test_installed_settings_keep_the_service_on_this_machine(self):
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["dpkg-deb", "-x", deb_of("kvq-service"), root], check=True)
            with open(os.path.join(root, "etc/kvq/config.ini"), "rb") as f:
                text = f.read().decode("gbk")
            self.assertIn("[WebSocket后台服务]", text)
            self.assertIn("\n绑定地址=127.0.0.1", text)
            self.assertIn("\n允许来源=", text)
        self.assertIn("/etc/kvq/config.ini", conffiles("kvq-service"))
        with tempfile.TemporaryDirectory() as control:
            subprocess.run(["dpkg-deb", "-e", deb_of("kvq-service"), control], check=True)
            for script in ("postinst", "prerm", "postrm"):
                self.assertTrue(os.access(os.path.join(control, script), os.X_OK), script)

    def test_root_logs_are_rotated_in_place(self):
        # The programs keep their logs open and append to them: the rotation
        # copies and empties the file rather than moving it away from them.
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["dpkg-deb", "-x", deb_of("kvq-control"), root], check=True)
            with open(os.path.join(root, "etc/logrotate.d/kvq"), encoding="utf-8") as f:
                text = f.read()
            self.assertIn("/var/log/kvq/*.txt /var/log/kvq/*.log {", text)
            self.assertIn("\tcopytruncate\n", text)
            self.assertIn("\tcompress\n", text)
        self.assertIn("/etc/logrotate.d/kvq", conffiles("kvq-control"))


if __name__ == "__main__":
    PACKAGE_DIR, BUILD_DIR = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
