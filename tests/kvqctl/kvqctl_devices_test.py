#!/usr/bin/python3
"""kvqctl devices as a person uses it when the control answers -3: against
simulated terminals on the simulated HID bus, and without it.

    kvqctl_devices_test.py BIN_DIR
"""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support', 'python'))
from terminal_sim import TerminalSim  # noqa: E402

BIN_DIR = None
NOBODY = 65534


class DevicesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix='kvqctl-devices-')
        os.chmod(cls.tmp.name, 0o755)  # another user's kvqctl looks in here too
        cls.hid = os.path.join(cls.tmp.name, 'hid')
        os.mkdir(cls.hid)
        cls.sim = TerminalSim(os.path.join(BIN_DIR, 'kvq-terminal-sim'), cls.tmp.name,
                              '--hid-devices', '2', '--serial', 'DEV-SN-2', '--version', '2.4.1',
                              '--model', 'KV-900', tcp=False)

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()
        cls.tmp.cleanup()

    def devices(self, *args, hid_dir=None, user=None):
        env = dict(os.environ)
        env.pop('KVQ_HID_SIM_DIR', None)
        if hid_dir is not None:
            env['KVQ_HID_SIM_DIR'] = hid_dir
        extra = {'user': user, 'group': user, 'extra_groups': []} if user is not None else {}
        p = subprocess.run([os.path.join(BIN_DIR, 'kvqctl'), '--timeout', '20', 'devices', *args],
                           capture_output=True, env=env, timeout=60, **extra)
        return p.returncode, p.stdout.decode('utf-8').splitlines(), p.stderr.decode()

    def sockets(self):
        return sorted(os.path.join(self.hid, n) for n in os.listdir(self.hid) if n.endswith('.sock'))

    def test_lists_the_simulated_terminals_in_bound_index_order(self):
        first, second = self.sockets()
        rows = [
            ((), 0),
            (('--bind', '1'), 1),
            (('--bind=1',), 1),
        ]
        for args, bound in rows:
            with self.subTest(args=args):
                rc, out, _ = self.devices(*args, hid_dir=self.hid)
                self.assertEqual(rc, 0)
                self.assertEqual(out, [
                    'bus: simulated bus in %s, named by KVQ_HID_SIM_DIR' % self.hid,
                    'terminal 0: %s: usable, read/write%s' % (first, ' [bound]' * (bound == 0)),
                    'terminal 1: %s: usable, read/write%s' % (second, ' [bound]' * (bound == 1)),
                    'usable terminal: %d' % bound,
                ])

    def test_link_check_on_the_bound_terminal(self):
        for bound in (0, 1):
            with self.subTest(bound=bound):
                rc, out, _ = self.devices('--link', '--bind', str(bound), hid_dir=self.hid)
                self.assertEqual(rc, 0)
                self.assertEqual(out[3:], [
                    'link check on terminal %d: ok' % bound,
                    '  serial: DEV-SN-2',
                    '  version: 2.4.1',
                    '  model: KV-900',
                    '  maker: KVQ Simulator',
                    '  busy: no, camera status 0, saving video 0, camera open 0',
                    'usable terminal: %d' % bound,
                ])

    def test_a_busy_terminal_answers_but_is_not_usable(self):
        work = os.path.join(self.tmp.name, 'busy')
        os.mkdir(work)
        sim = TerminalSim(os.path.join(BIN_DIR, 'kvq-terminal-sim'), work, '--busy', '--serial', 'BUSY-1',
                          tcp=False)
        try:
            rc, out, _ = self.devices('--link', hid_dir=sim.hid_dir)
        finally:
            sim.stop()
        self.assertEqual(rc, 1)
        self.assertIn('link check on terminal 0: answered, but the terminal is busy', out)
        self.assertIn('  serial: BUSY-1', out)
        self.assertEqual(out[-1], 'no terminal: terminal 0 is busy with another operation')

    def test_no_terminal_says_why(self):
        empty = os.path.join(self.tmp.name, 'empty')
        os.makedirs(empty, exist_ok=True)
        rows = [
            # (args, KVQ_HID_SIM_DIR, bus line, reason)
            ((), None, 'bus: hidapi (hidraw), KVQ_HID_SIM_DIR not set',
             'no terminal: no HID device with vendor 2b20 product 0200 is attached; is it plugged '
             'in and switched on?'),
            ((), empty, 'bus: simulated bus in %s, named by KVQ_HID_SIM_DIR' % empty,
             'no terminal: no HID device with vendor 2b20 product 0200 is attached to the '
             'simulated bus'),
            (('--bind', '2', '--link'), self.hid, None,
             'no terminal: the bound index 2 is beyond the 2 attached terminals (counted from 0)'),
        ]
        for args, hid_dir, bus, reason in rows:
            with self.subTest(hid_dir=hid_dir, args=args):
                rc, out, _ = self.devices(*args, hid_dir=hid_dir)
                self.assertEqual(rc, 1)
                if bus is not None:
                    self.assertEqual(out[0], bus)
                self.assertTrue(out[-1].startswith(reason), out[-1])
                self.assertFalse(any(l.startswith('link check') for l in out))

    def test_a_terminal_this_user_may_not_open(self):
        """One socket closed to the user, the other open: the listing says
        which, and the bound index decides the exit status."""
        first, second = self.sockets()
        modes = {first: os.stat(first).st_mode, second: os.stat(second).st_mode}
        user = NOBODY if os.geteuid() == 0 else None  # root opens everything
        os.chmod(first, 0o600 if user is not None else 0)
        os.chmod(second, 0o666)
        try:
            rc, out, _ = self.devices(hid_dir=self.hid, user=user)
            self.assertEqual(rc, 1)
            self.assertEqual(out[1], 'terminal 0: %s: not usable: no permission: this user may not '
                             'open it for reading and writing (%s) [bound]'
                             % (first, os.strerror(13)))
            self.assertEqual(out[2], 'terminal 1: %s: usable, read/write' % second)
            self.assertTrue(out[-1].startswith('no terminal: terminal 0 is attached, but no '
                                               'permission'), out[-1])
            rc, out, _ = self.devices('--bind', '1', '--link', hid_dir=self.hid, user=user)
            self.assertEqual(rc, 0)
            self.assertEqual(out[-1], 'usable terminal: 1')
        finally:
            for path, mode in modes.items():
                os.chmod(path, mode)

    def test_usage_errors_exit_2(self):
        for args, message in [(('--bind',), '--bind needs a value'),
                              (('--bind', 'x'), '--bind needs an index'),
                              (('--bind', '-1'), '--bind needs an index'),
                              (('--frobnicate',), 'devices takes --link and --bind N')]:
            with self.subTest(args=args):
                rc, out, err = self.devices(*args, hid_dir=self.hid)
                self.assertEqual((rc, out), (2, []))
                self.assertIn(message, err)


def main():
    global BIN_DIR
    BIN_DIR = sys.argv[1]
    suite = unittest.TestLoader().loadTestsFromTestCase(DevicesTest)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == '__main__':
    main()
