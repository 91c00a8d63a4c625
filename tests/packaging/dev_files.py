"""What the development package (kvq-dev) holds and how a C program is built
from it, the same whether its files were unpacked from the package, installed
by dpkg or staged below a folder (DESTDIR).

A C program needs nothing but `cc prog.c $(pkg-config --cflags --libs kvq)`:
the pkg-config file names the headers, the library and, as the program's
run-time search path, the control's private folder.
"""
import glob
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from bridge import write_config  # noqa: E402

HEADERS = ["usr/include/kvq/kvq.h", "usr/include/kvqdll/kvqdll.h",
           "usr/include/kvqdll/kvqdll_exports.h"]
# pkg-config name -> the library it links, as a file of the libraries' folder.
PC_LIBRARIES = {"kvq": "libKVQ.so", "kvqdll": "libKVQDll.so"}
LIBRARY_DIR = "usr/lib/kvq"
SAMPLE = "usr/share/doc/kvq-dev/examples/kvq_sample.c"
FORM_MAKER = "usr/share/doc/kvq-dev/examples/make_sample_pdf.py"
# Stands in for the sample where the package ships none.
STAND_IN = os.path.join(HERE, "sign_once.c")
# The device library from C, with its UTF-8 helpers.
KVQDLL_PROGRAM = os.path.join(HERE, "utf8_round_trip.c")


def pc_files(paths):
    """The .pc files among package paths (relative to the root)."""
    return [p for p in paths if p.endswith(".pc")]


def pkg_config_env(root=None, env=None):
    """pkg-config as a person runs it, or (with `root`) reading the files staged
    below `root`, with every path it prints inside `root`."""
    env = dict(os.environ if env is None else env)
    for name in ("PKG_CONFIG_PATH", "PKG_CONFIG_LIBDIR", "PKG_CONFIG_SYSROOT_DIR"):
        env.pop(name, None)
    if root is not None:
        dirs = sorted({os.path.dirname(p) for p in glob.glob(os.path.join(root, "usr/**/kvq.pc"),
                                                             recursive=True)})
        env["PKG_CONFIG_LIBDIR"] = ":".join(dirs)
        env["PKG_CONFIG_SYSROOT_DIR"] = root
    return env


def pkg_config(env, *args):
    return subprocess.run(["pkg-config"] + list(args), capture_output=True, text=True, env=env,
                          check=True).stdout.split()


def soname(path):
    """The SONAME of a shared library, or None."""
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True).stdout
    m = re.search(r"\(SONAME\)\s+Library soname: \[([^\]]+)\]", out)
    return m.group(1) if m else None


def runpath(path):
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True).stdout
    m = re.search(r"\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[([^\]]+)\]", out)
    return m.group(1).split(":") if m else []


def has_c_interface(library):
    """Whether the control library exports its C interface (kvq.h)."""
    out = subprocess.run(["nm", "-D", "--defined-only", library], capture_output=True, text=True,
                         check=True).stdout
    return re.search(r"\bT kvq_create(@|$)", out, re.M) is not None


def c_program_source(root="/"):
    """The installed sample when the package ships one, else the stand-in."""
    sample = os.path.join(root, SAMPLE)
    return sample if os.path.exists(sample) else STAND_IN


def build_c_program(source, program, env, package="kvq"):
    """The README's build command, exactly: no flag beyond pkg-config's."""
    return subprocess.run(["sh", "-c", 'cc "$0" $(pkg-config --cflags --libs "$2") -o "$1"',
                           source, program, package], capture_output=True, text=True, env=env,
                          timeout=120)


def sign_with_c_program(program, work, root, sim_port, env):
    """Runs the program against the simulator at `sim_port` over TCP: the
    control's settings in a module folder of `work`, a form to sign made by
    the package's form maker below `root`."""
    module = os.path.join(work, "module")
    public = os.path.join(work, "public")
    os.makedirs(module, exist_ok=True)
    os.makedirs(public, exist_ok=True)
    write_config(os.path.join(module, "config.ini"), int(sim_port))
    form = os.path.join(work, "form.pdf")
    subprocess.run([sys.executable, os.path.join(root, FORM_MAKER), form], check=True)
    env = {k: v for k, v in env.items() if not k.startswith("KVQ_") and k != "LD_LIBRARY_PATH"}
    env.update(KVQ_MODULE_DIR=module, KVQ_PUBLIC_DIR=public, KVQ_UI="headless")
    return subprocess.run([program, form], capture_output=True, text=True, env=env, timeout=120)
