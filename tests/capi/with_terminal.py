#!/usr/bin/python3
"""Runs a program against its own kvq-terminal-sim: starts the simulator on a
free port with its log in a folder of this run, writes the control's
config.ini (the terminal over TCP), a form to sign, and the environment the
control reads, then runs the program and passes its exit status on. The
simulator's log is printed when the program fails.

    with_terminal.py BIN_DIR SAMPLE_PDF_SCRIPT [--library-folder LIBRARY] -- PROGRAM [ARG...]

The program finds: KVQ_MODULE_DIR, KVQ_PUBLIC_DIR, KVQ_HID_SIM_DIR (the
control's settings), KVQ_TEST_PDF (the form), KVQ_TEST_DIR (a folder of its
own), KVQ_TEST_SIM_LOG (the simulator's log, to wait for what the terminal
did).

With --library-folder the program loads a copy of LIBRARY (libKVQ.so.1) from
the folder that holds config.ini, and neither KVQ_MODULE_DIR nor
KVQ_HID_SIM_DIR is set: the control must find its settings beside the
library, or it looks for a USB terminal that is not there.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "python"))
from terminal_sim import TerminalSim  # noqa: E402

CUSTOMER_DELAY_MS = "1500"


def main():
    bin_dir, pdf_script, rest = sys.argv[1], sys.argv[2], sys.argv[3:]
    library = None
    if rest[:1] == ["--library-folder"]:
        library, rest = rest[1], rest[2:]
    if rest[:1] != ["--"]:
        sys.exit("usage: with_terminal.py BIN_DIR SAMPLE_PDF_SCRIPT [--library-folder LIBRARY] "
                 "-- PROGRAM [ARG...]")
    program = rest[1:]
    with tempfile.TemporaryDirectory(prefix="kvq-capi-") as work:
        dirs = {name: os.path.join(work, name) for name in ("module", "public", "own")}
        for d in dirs.values():
            os.mkdir(d)
        sim = TerminalSim(os.path.join(bin_dir, "kvq-terminal-sim"), work, "--customer-delay",
                          CUSTOMER_DELAY_MS)
        try:
            sim.write_config(dirs["module"])
            pdf = os.path.join(work, "form.pdf")
            subprocess.run([sys.executable, pdf_script, pdf], check=True)
            env = dict(os.environ, KVQ_MODULE_DIR=dirs["module"], KVQ_PUBLIC_DIR=dirs["public"],
                       KVQ_HID_SIM_DIR=sim.hid_dir, KVQ_TEST_PDF=pdf, KVQ_TEST_DIR=dirs["own"],
                       KVQ_TEST_SIM_LOG=sim.log_path)
            if library is not None:
                shutil.copy(library, os.path.join(dirs["module"], "libKVQ.so.1"))
                del env["KVQ_MODULE_DIR"], env["KVQ_HID_SIM_DIR"]
                env["LD_LIBRARY_PATH"] = dirs["module"]
            code = subprocess.run(program, env=env, timeout=240).returncode
        finally:
            sim.stop()
        if code not in (0, 77):
            sys.stdout.write("--- simulator log\n" + sim.log_text())
        return code


if __name__ == "__main__":
    sys.exit(main())
