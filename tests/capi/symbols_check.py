#!/usr/bin/python3
"""libKVQ.so exports its C interface and nothing else: every function that
kvq/kvq.h declares, by its name and under the interface's version node, no
other symbol (none of the C++ the library is made of), and the soname that
the runtime package ships.

    symbols_check.py LIBRARY HEADER SONAME VERSION_NODE
"""
import re
import subprocess
import sys
import unittest

LIBRARY = HEADER = SONAME = NODE = None


def declared_functions(header_text):
    # "KVQ_C_API <result> kvq_name(" -- declarations may span lines.
    return set(re.findall(r"\bKVQ_C_API\b[^;(]*?\b(kvq_\w+)\s*\(", header_text))


def exported_symbols(library):
    """(name, version, type) of every defined dynamic symbol."""
    out = subprocess.run(["nm", "-D", "--defined-only", library], capture_output=True, text=True,
                         check=True).stdout
    symbols = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 3:
            continue
        kind, full = parts[-2], parts[-1]
        name, _, version = full.partition("@")
        symbols.append((name, version.lstrip("@"), kind))
    return symbols


class SymbolsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(HEADER, encoding="utf-8") as f:
            cls.declared = declared_functions(f.read())
        cls.exported = exported_symbols(LIBRARY)

    def test_the_header_declares_the_interface(self):
        # A parse that found nothing would let every other check pass.
        self.assertIn("kvq_create", self.declared)
        self.assertIn("kvq_invoke_ex", self.declared)
        self.assertIn("kvq_event_find_id", self.declared)

    def test_only_the_declared_functions_are_exported(self):
        stray = ["%s %s@%s" % (kind, name, version) for name, version, kind in self.exported
                 if not (kind == "A" and name == NODE)
                 and not (kind == "T" and name in self.declared)]
        self.assertEqual(stray, [], "exported beyond kvq/kvq.h")

    def test_every_declared_function_is_exported_under_the_node(self):
        exported = {name: version for name, version, kind in self.exported if kind == "T"}
        missing = sorted(self.declared - exported.keys())
        self.assertEqual(missing, [], "declared in kvq/kvq.h, not exported")
        unversioned = sorted(n for n in self.declared if exported.get(n) != NODE)
        self.assertEqual(unversioned, [], "not under " + NODE)

    def test_soname(self):
        dynamic = subprocess.run(["readelf", "-d", LIBRARY], capture_output=True, text=True,
                                 check=True).stdout
        sonames = re.findall(r"\(SONAME\)\s+Library soname: \[([^\]]+)\]", dynamic)
        self.assertEqual(sonames, [SONAME])


if __name__ == "__main__":
    LIBRARY, HEADER, SONAME, NODE = sys.argv[1:5]
    del sys.argv[1:5]
    unittest.main(verbosity=2)
