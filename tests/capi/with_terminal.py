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
import re
import shutil
import subprocess
import sys
import tempfile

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
        dirs = {name: os.path.join(work, name) for name in ("module", "public", "hid", "own")}
        for d in dirs.values():
            os.mkdir(d)
        log_path = os.path.join(work, "sim.log")
        with open(log_path, "wb") as log:
            sim = subprocess.Popen(
                [os.path.join(bin_dir, "kvq-terminal-sim"), "--tcp", "127.0.0.1:0",
                 "--hid-dir", dirs["hid"], "--customer-delay", CUSTOMER_DELAY_MS],
                stdout=subprocess.PIPE, stderr=log)
            try:
                line = sim.stdout.readline().decode()
                ready = re.fullmatch(r"ready tcp=(\d+) hid=.*\n", line)
                if not ready:
                    print("the simulator did not start: %r" % line)
                    return 1
                # config.ini is GBK text, as the control reads it.
                ini = "[电脑与设备通信模式]\r\nMode=1\r\n[网络版]\r\nip=127.0.0.1\r\nport=%s\r\n" % (
                    ready.group(1))
                with open(os.path.join(dirs["module"], "config.ini"), "wb") as f:
                    f.write(ini.encode("gbk"))
                pdf = os.path.join(work, "form.pdf")
                subprocess.run([sys.executable, pdf_script, pdf], check=True)
                env = dict(os.environ, KVQ_MODULE_DIR=dirs["module"], KVQ_PUBLIC_DIR=dirs["public"],
                           KVQ_HID_SIM_DIR=dirs["hid"], KVQ_TEST_PDF=pdf, KVQ_TEST_DIR=dirs["own"],
                           KVQ_TEST_SIM_LOG=log_path)
                if library is not None:
                    shutil.copy(library, os.path.join(dirs["module"], "libKVQ.so.1"))
                    del env["KVQ_MODULE_DIR"], env["KVQ_HID_SIM_DIR"]
                    env["LD_LIBRARY_PATH"] = dirs["module"]
                code = subprocess.run(program, env=env, timeout=240).returncode
            finally:
                sim.terminate()
                try:
                    sim.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    sim.kill()
                    sim.wait()
                sim.stdout.close()
        if code not in (0, 77):
            with open(log_path, "rb") as f:
                sys.stdout.write("--- simulator log\n" + f.read().decode("utf-8", "replace"))
        return code


if __name__ == "__main__":
    sys.exit(main())
