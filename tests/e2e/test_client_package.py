"""The web client as a package: its typed sample passes "tsc --noEmit", the
types reject the mistakes they exist to catch, and "npm pack" holds what the
modules import, at the project's version.

    test_client_package.py CLIENT_DIR PROJECT_VERSION

Exits 77 (skipped) when Node.js or npm are not installed.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from run_demo_e2e import SKIP, node_tools  # noqa: E402

TSC = os.path.join(HERE, "node_modules", "typescript", "bin", "tsc")
NODE = None
CLIENT_DIR = None
VERSION = None


def tsc(project):
    return subprocess.run([NODE, TSC, "-p", project], capture_output=True, text=True, timeout=120)


class Types(unittest.TestCase):
    def test_typed_sample_type_checks(self):
        run = tsc(os.path.join(CLIENT_DIR, "examples", "tsconfig.json"))
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_mistakes_are_rejected_on_their_lines_only(self):
        wrong = os.path.join(HERE, "client_types_wrong.ts")
        with open(os.path.join(CLIENT_DIR, "examples", "tsconfig.json")) as f:
            config = json.load(f)
        config["files"] = [wrong]
        with tempfile.TemporaryDirectory() as tmp:
            project = os.path.join(tmp, "tsconfig.json")
            with open(project, "w") as f:
                json.dump(config, f)
            run = tsc(project)
        with open(wrong) as f:
            marked = {i + 1 for i, line in enumerate(f) if "// rejected:" in line}
        flagged = {int(m.group(1)) for m in re.finditer(r"client_types_wrong\.ts\((\d+),\d+\): error", run.stdout)}
        self.assertTrue(marked)
        self.assertEqual(flagged, marked, run.stdout)


class Pack(unittest.TestCase):
    def test_tarball_holds_every_module_at_the_project_version(self):
        run = subprocess.run([shutil.which("npm"), "pack", "--dry-run", "--json", "--ignore-scripts",
                              "--offline"], cwd=CLIENT_DIR, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        [packed] = json.loads(run.stdout)
        self.assertEqual((packed["name"], packed["version"]), ("kvq-client", VERSION))
        files = {f["path"] for f in packed["files"]}
        required = {"package.json", "README.md", "src/client.js", "src/client.d.ts",
                    "src/commands.generated.js", "src/commands.generated.d.ts",
                    "examples/typed-sample.ts", "examples/tsconfig.json"}
        self.assertLessEqual(required, files)
        stray = {f for f in files if not re.match(r"(src|examples)/|package\.json$|README\.md$", f)}
        self.assertEqual(stray, set())
        # Every module a packed file imports is packed too.
        for name in sorted(f for f in files if re.search(r"\.(js|d\.ts)$", f)):
            with open(os.path.join(CLIENT_DIR, name)) as f:
                text = f.read()
            for target in re.findall(r"""(?:from|import)\s+["'](\.[^"']+)["']""", text):
                resolved = os.path.normpath(os.path.join(os.path.dirname(name), target))
                if name.endswith(".d.ts"):
                    resolved = re.sub(r"\.js$", ".d.ts", resolved)
                self.assertIn(resolved, files, "%s imports %s" % (name, target))
        with open(os.path.join(CLIENT_DIR, "package.json")) as f:
            manifest = json.load(f)
        for entry in (manifest["types"], manifest["exports"]["."]["default"], manifest["exports"]["."]["types"]):
            self.assertIn(os.path.normpath(entry), files)


if __name__ == "__main__":
    CLIENT_DIR, VERSION = sys.argv[1:3]
    del sys.argv[1:3]
    NODE = node_tools()
    if NODE is None or shutil.which("npm") is None:
        sys.exit(SKIP)
    unittest.main()
