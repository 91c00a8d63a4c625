#!/usr/bin/python3
"""The samples of examples/ as an integrator runs them: each against a
kvq-terminal-sim this test starts (port 0, its own folders), over TCP with
the control's config.ini in KVQ_MODULE_DIR.

    samples_test.py c|python|java --sim SIM --pdf-script MAKE_PDF --library LIBKVQ
                    [--program KVQ_SAMPLE] [--sample SAMPLE_PY] [--sources JAVA_DIR] [--jna JAR]

Exits 77 (skipped) with the reason when the Java sample cannot be built here,
or when an interpreter cannot load the library as it is built.
"""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import suite_main

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support', 'python'))
from terminal_sim import TerminalSim  # noqa: E402

ARGS = None
SKIPPED = 77
RUN_DEADLINE_S = 90  # a sample that has not ended by then hangs
CUSTOMER_MS = 1000   # the simulated customer signs after this long


def closed_port():
    """A loopback port where nothing listens."""
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Sample:
    """How to run one language's sample."""

    def __init__(self, work):
        self.env = {}
        if ARGS.lang == 'c':
            self.command = [ARGS.program]
        elif ARGS.lang == 'python':
            self.command = [sys.executable, ARGS.sample]
            self.env['KVQ_LIBRARY'] = ARGS.library
            self.preload()
        else:
            classes = os.path.join(work, 'classes')
            sources = [os.path.join(ARGS.sources, f) for f in ('KvqLibrary.java', 'Sample.java')]
            p = subprocess.run([shutil.which('javac'), '-Xlint:all', '-Werror', '-cp', ARGS.jna,
                                '-d', classes, *sources],
                               capture_output=True, timeout=120)
            if p.returncode != 0:
                raise RuntimeError('javac failed:\n' + p.stdout.decode() + p.stderr.decode())
            self.command = [shutil.which('java'), '-cp', ARGS.jna + os.pathsep + classes, 'Sample']
            self.env['KVQ_LIBRARY'] = ARGS.library
            self.preload()

    def preload(self):
        if ARGS.preload:
            self.env['LD_PRELOAD'] = ARGS.preload
            self.env['ASAN_OPTIONS'] = 'detect_leaks=0'


class SamplesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Cleanups run even when a later step of the set-up fails.
        cls.tmp = tempfile.TemporaryDirectory(prefix='samples-%s-' % ARGS.lang)
        cls.addClassCleanup(cls.tmp.cleanup)
        cls.work = cls.tmp.name
        cls.serial = 'SAMPLE-%s-1' % ARGS.lang.upper()
        cls.terminal = TerminalSim(ARGS.sim, cls.work, '--serial', cls.serial,
                                   '--customer-delay', str(CUSTOMER_MS))
        cls.addClassCleanup(cls.terminal.stop)
        cls.pdf = os.path.join(cls.work, 'form.pdf')
        subprocess.run([sys.executable, ARGS.pdf_script, cls.pdf], check=True, timeout=60)
        cls.sample = Sample(cls.work)
        cls.runs = 0

    def run_sample(self, *args, port=None, env=None):
        """Runs the sample in folders of its own, with config.ini naming the
        terminal at `port` (the simulator's by default). Returns the exit
        status, stdout and stderr."""
        SamplesTest.runs += 1
        run_dir = os.path.join(self.work, 'run%d' % self.runs)
        module_dir = os.path.join(run_dir, 'module')
        public_dir = os.path.join(run_dir, 'public')
        os.makedirs(module_dir)
        os.makedirs(public_dir)
        self.terminal.write_config(module_dir, port=port)
        # A UTF-8 locale, as on a teller's desktop: the JVM decodes its
        # command line with the locale's character set.
        full_env = dict(os.environ, KVQ_MODULE_DIR=module_dir, KVQ_PUBLIC_DIR=public_dir,
                        LC_ALL='C.UTF-8', **self.sample.env)
        full_env.update(env or {})
        p = subprocess.run(self.sample.command + list(args), cwd=run_dir, env=full_env,
                           capture_output=True, timeout=RUN_DEADLINE_S)
        return (p.returncode, p.stdout.decode('utf-8', errors='replace'),
                p.stderr.decode('utf-8', errors='replace'))

    def assertSigned(self, out, xml):
        self.assertIn('serial number: %s\n' % self.serial, out)
        self.assertEqual(re.findall(r'^event (\S+): code (-?\d+)', out, re.M),
                         [('OnAfterKVQ_StartSign', '0')])
        # The signed document came back in the event, the trajectory as a file.
        m = re.search(r'^signed PDF: (\d+) characters of Base64', out, re.M)
        self.assertTrue(m, out)
        self.assertGreater(int(m.group(1)), os.path.getsize(self.pdf))
        with open(xml, encoding='utf-8') as f:
            self.assertIn('<ArrayOfPS', f.read())

    def test_serial_number_then_a_signing_with_its_event(self):
        # Paths in Chinese, with a space: they reach the control as UTF-8
        # through each binding, or the document is not found and the
        # trajectory lands elsewhere.
        folder = os.path.join(self.work, '柜台 3')
        os.mkdir(folder)
        pdf = os.path.join(folder, '开户申请表.pdf')
        shutil.copyfile(self.pdf, pdf)
        xml = os.path.join(folder, '签名轨迹.xml')
        before = self.terminal.log_text().count('the customer finished')
        rc, out, err = self.run_sample(pdf, xml)
        self.assertEqual(rc, 0, out + err)
        self.assertSigned(out, xml)
        self.assertIn('signing: DoKVQ_StartSign returned 0', out)
        self.assertTrue(self.terminal.wait_for_log('the customer finished', before + 1))

    def test_cancel_while_the_customer_signs_then_sign_again(self):
        xml = os.path.join(self.work, 'after-cancel.xml')
        log = self.terminal.log_text()
        cancelled, finished = log.count('cancelled by the PC'), log.count('the customer finished')
        rc, out, err = self.run_sample('--cancel', self.pdf, xml)
        self.assertEqual(rc, 0, out + err)
        self.assertSigned(out, xml)
        steps = [re.split(r'[:(]', l)[0].strip() for l in out.splitlines()
                 if l.startswith(('signing to cancel', 'KVQ_CancelOperate', 'next signing',
                                  'event ', 'the cancelled'))]
        self.assertEqual(steps, ['signing to cancel', 'KVQ_CancelOperate returned 0',
                                 'next signing', 'event OnAfterKVQ_StartSign',
                                 'the cancelled signing fired no event'])
        self.assertIn('next signing: DoKVQ_StartSign returned 0', out)
        # The cancel reached the first signing while the terminal waited for
        # the customer, and the second one was signed.
        self.assertTrue(self.terminal.wait_for_log('cancelled by the PC', cancelled + 1))
        self.assertTrue(self.terminal.wait_for_log('the customer finished', finished + 1))

    def test_failures_end_with_a_reason(self):
        missing = os.path.join(self.work, 'no-such-form.pdf')
        rows = [
            ('no terminal at the address', (self.pdf,), {'port': closed_port()}, 1,
             'no serial number'),
            ('no document', (missing,), {}, 1, 'the signing did not start'),
            ('no arguments', (), {}, 2, 'usage'),
            ('too many arguments', (self.pdf, 'a.xml', 'extra'), {}, 2, 'usage'),
        ]
        if ARGS.lang != 'c':
            rows.append(('no library', (self.pdf,),
                         {'env': {'KVQ_LIBRARY': os.path.join(self.work, 'libKVQ.so.none')}}, 1,
                         'cannot load the control library'))
        for name, args, options, status, reason in rows:
            with self.subTest(name):
                start = time.monotonic()
                rc, out, err = self.run_sample(*args, **options)
                self.assertEqual(rc, status, out + err)
                self.assertIn(reason, err)
                self.assertNotIn('event ', out)
                # A failure is told at once, not after the signing's time-out.
                self.assertLess(time.monotonic() - start, 20)


def java_missing():
    for tool in ('java', 'javac'):
        if not shutil.which(tool):
            return '%s is not installed (Debian: openjdk-17-jdk-headless)' % tool
    if not os.path.isfile(ARGS.jna):
        return '%s is missing (Debian: libjna-java)' % ARGS.jna
    return None


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('lang', choices=('c', 'python', 'java'))
    parser.add_argument('--sim', required=True)
    parser.add_argument('--pdf-script', required=True)
    parser.add_argument('--library', required=True)
    parser.add_argument('--program')
    parser.add_argument('--sample')
    parser.add_argument('--sources')
    parser.add_argument('--jna', default='/usr/share/java/jna.jar')
    parser.add_argument('--preload', help='a sanitizer runtime the interpreters load first')
    parser.add_argument('--thread-sanitized', action='store_true',
                        help='the library is built with ThreadSanitizer')
    ARGS = parser.parse_args()
    reason = None
    if ARGS.lang != 'c' and ARGS.thread_sanitized:
        # Its runtime must come first in the process and cannot be preloaded
        # into an interpreter or a JVM (static TLS).
        reason = 'a ThreadSanitizer build of libKVQ.so cannot be loaded by %s' % ARGS.lang
    elif ARGS.lang == 'java':
        reason = java_missing()
    if reason:
        print('skipped: %s' % reason)
        sys.exit(SKIPPED)
    suite_main.run(SamplesTest)


if __name__ == '__main__':
    main()
