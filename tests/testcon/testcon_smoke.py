#!/usr/bin/python3
"""kvq-testcon against kvq-terminal-sim: the window's own Invoke path (the
scripted invokes select the method, fill the fields and press the button)
reaches the terminal, and results and events land in the log. The control's
windows and message boxes are real GTK windows here, as on a desktop, whatever
KVQ_UI the caller has (the test presets set it to headless).

    testcon_smoke.py BIN_DIR SAMPLE_PDF_SCRIPT      (DISPLAY must be set)
"""
import ctypes
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BIN_DIR = None
PDF_SCRIPT = None
# Far from the fault each wait looks for (a window or a line that never
# comes): a desktop program starting under a sanitizer on a machine shared
# with other test runs may take tens of seconds.
DEADLINE_S = 90


def wait_for(condition, what, timeout=DEADLINE_S):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError('timed out waiting for ' + what)


def read_log(path):
    """(kind, name, fields) per line of the console's log file."""
    if not os.path.exists(path):
        return []
    with open(path, encoding='utf-8') as f:
        lines = f.read().splitlines()
    entries = []
    for line in lines:
        _time, kind, name, fields = line.split('\t', 3)
        entries.append((kind, name, fields))
    return entries


def window_titled(title):
    """The id of the top-level window called `title` on the display, or None."""
    tree = subprocess.run(['xwininfo', '-root', '-children'], capture_output=True).stdout.decode('utf-8', 'replace')
    m = re.search(r'^\s*(0x[0-9a-f]+) "%s"' % re.escape(title), tree, re.MULTILINE)
    return int(m.group(1), 16) if m else None


class _ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [('client', _ClientMessage), ('pad', ctypes.c_long * 24)]


def close_window(window):
    """Asks `window` to close, as its title bar's close button does (there is
    no window manager on the virtual X server to do it)."""
    x11 = ctypes.CDLL('libX11.so.6')
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise AssertionError('cannot open the display')
    event = _XEvent()
    event.client.type = 33  # ClientMessage
    event.client.window = window
    event.client.message_type = x11.XInternAtom(display, b'WM_PROTOCOLS', False)
    event.client.format = 32
    event.client.data[0] = x11.XInternAtom(display, b'WM_DELETE_WINDOW', False)
    sent = x11.XSendEvent(display, window, False, 0, ctypes.byref(event))
    x11.XCloseDisplay(display)  # flushes the request
    if not sent:
        raise AssertionError('the close request could not be sent')


class TestconSmokeTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix='kvq-testcon-')
        work = self.tmp.name
        hid = os.path.join(work, 'hid')
        os.mkdir(hid)
        self.sim_log = os.path.join(work, 'sim.log')
        self.sim_err = open(self.sim_log, 'wb')
        self.hid = hid
        self.sim = subprocess.Popen(
            [os.path.join(BIN_DIR, 'kvq-terminal-sim'), '--tcp', '127.0.0.1:0',
             '--hid-dir', hid, '--serial', 'TESTCON-SN-3', '--customer-delay', '300'],
            stdout=subprocess.PIPE, stderr=self.sim_err)
        line = self.sim.stdout.readline().decode()
        m = re.fullmatch(r'ready tcp=(\d+) hid=(.*)\n', line)
        if not m:
            self.stop(self.sim)
            self.fail('simulator did not start: %r' % line)
        module = os.path.join(work, 'module')
        os.mkdir(module)
        os.mkdir(os.path.join(work, 'public'))
        ini = '[电脑与设备通信模式]\r\nMode=1\r\n[网络版]\r\nip=127.0.0.1\r\nport=%s\r\n' % m.group(1)
        with open(os.path.join(module, 'config.ini'), 'wb') as f:
            f.write(ini.encode('gbk'))
        self.pdf = os.path.join(work, 'form.pdf')
        subprocess.run(['/usr/bin/python3', PDF_SCRIPT, self.pdf], check=True)
        self.tip = os.path.join(work, 'tip.txt')
        with open(self.tip, 'w', encoding='utf-8') as f:
            f.write('请到3号窗口')
        self.module = module
        self.log = os.path.join(work, 'console.log')
        self.base = [os.path.join(BIN_DIR, 'kvq-testcon'), '--module-dir', module,
                     '--public-dir', os.path.join(work, 'public'), '--event-log', self.log]
        self.console = None
        # In a sanitizer build: whole stacks, so the desktop libraries' own
        # lifetime caches can be told apart from leaks of ours.
        self.env = dict(os.environ)
        # Real windows for the control too (any KVQ_UI but "headless").
        self.env['KVQ_UI'] = 'auto'
        self.env['NO_AT_BRIDGE'] = '1'
        self.env['ASAN_OPTIONS'] = ':'.join(
            o for o in (os.environ.get('ASAN_OPTIONS'), 'fast_unwind_on_malloc=0') if o)
        self.env['LSAN_OPTIONS'] = ':'.join(
            o for o in (os.environ.get('LSAN_OPTIONS'),
                        'suppressions=' + os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                       '..', 'support', 'desktop_leaks.supp'),
                        'print_suppressions=0') if o)

    def tearDown(self):
        if self.console is not None:
            self.stop(self.console)
        self.stop(self.sim)
        self.sim.stdout.close()
        self.sim_err.close()
        self.tmp.cleanup()

    @staticmethod
    def stop(proc):
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=DEADLINE_S)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def sim_says(self, text):
        """True once the simulator's log holds `text` (it writes its log on a
        thread of its own, so a line may land just after the answer)."""
        def found():
            with open(self.sim_log, 'rb') as f:
                return text.encode() in f.read()
        try:
            return wait_for(found, 'the simulator to log ' + text, timeout=10)
        except AssertionError:
            return False

    def test_invokes_reach_the_terminal_and_events_reach_the_log(self):
        self.console = subprocess.Popen(self.base + [
            '--invoke', 'KVQ_GetSN',
            '--invoke', 'KVQ_ShowTip', '--arg', '@' + self.tip,
            '--invoke', 'KVQ_SetVolume', '--arg', 'loud',
            '--invoke', 'DoKVQ_PDFConfirm', '--arg', self.pdf, '--arg', '30',
        ], env=self.env)
        wait_for(lambda: any(k == 'event' for k, _, _ in read_log(self.log)),
                 'the event of DoKVQ_PDFConfirm')
        entries = read_log(self.log)
        self.assertEqual(entries, [
            ('call', 'KVQ_GetSN', ''),
            ('return', 'KVQ_GetSN', 'result="TESTCON-SN-3"'),
            ('call', 'KVQ_ShowTip', 'info="@%s"' % self.tip),
            ('return', 'KVQ_ShowTip', 'result=0'),
            ('call', 'KVQ_SetVolume', 'Value=loud'),
            ('error', 'KVQ_SetVolume', 'failed=argument 1 (Value) of KVQ_SetVolume must be '
                                        'a 32-bit decimal integer, not "loud"'),
            ('call', 'DoKVQ_PDFConfirm', 'PDFPath="%s", TimeOut=30' % self.pdf),
            ('return', 'DoKVQ_PDFConfirm', 'result=0'),
            ('event', 'OnAfterKVQ_PDFConfirm', 'ErrorCode=0'),
        ])
        # "@PATH" passed the file's text, not its name.
        self.assertTrue(self.sim_says('screen: tip "请到3号窗口"'))

        # Asked to stop, the window closes and the control goes away cleanly.
        self.console.send_signal(signal.SIGTERM)
        self.assertEqual(self.console.wait(timeout=DEADLINE_S), 0)

    def test_unreachable_terminal_and_unknown_method(self):
        self.sim.send_signal(signal.SIGTERM)
        self.sim.wait(timeout=DEADLINE_S)
        self.console = subprocess.Popen(self.base + [
            '--invoke', 'KVQ_SetBrightness', '--arg', '50',
            '--invoke', 'KVQ_NoSuchMethod',
            '--invoke', 'AboutBox',
        ], env=self.env)
        # The about box waits for its user, and the call with it; closed, the
        # call returns.
        box = wait_for(lambda: window_titled('关于 KVQ Control'), 'the about box')
        wait_for(lambda: len(read_log(self.log)) >= 5, 'the message box in the log')
        self.assertNotIn('AboutBox', [n for k, n, _ in read_log(self.log) if k == 'return'])
        close_window(box)
        wait_for(lambda: len(read_log(self.log)) >= 6, 'six log entries')
        wait_for(lambda: window_titled('关于 KVQ Control') is None, 'the about box to close')
        entries = read_log(self.log)
        self.assertEqual(entries[:6], [
            ('call', 'KVQ_SetBrightness', 'Value=50'),
            ('return', 'KVQ_SetBrightness', 'result=-3 (terminal not reachable)'),
            ('error', 'KVQ_NoSuchMethod', 'failed=no such method'),
            ('call', 'AboutBox', ''),
            ('messagebox', 'MessageBox', 'text="KVQ Control 1.0 版"'),
            ('return', 'AboutBox', 'result=(none)'),
        ])
        self.console.send_signal(signal.SIGTERM)
        self.assertEqual(self.console.wait(timeout=DEADLINE_S), 0)

    def test_window_stays_alive_while_a_long_upload_runs(self):
        # Over USB HID; more than 2 MiB opens the progress window for the
        # transfer. The console looks for it from its own (GTK) thread while
        # the call runs, which it can only do if that thread is not blocked.
        ini = '[电脑与设备通信模式]\r\nMode=0\r\n'
        with open(os.path.join(self.module, 'config.ini'), 'wb') as f:
            f.write(ini.encode('gbk'))
        picture = os.path.join(self.tmp.name, 'poster.jpg')
        with open(picture, 'wb') as f:
            f.write(b'\xff\xd8\xff\xe0' + os.urandom(3 * 1024 * 1024) + b'\xff\xd9')
        self.console = subprocess.Popen(self.base + [
            '--hid-sim-dir', self.hid,
            '--invoke', 'KVQ_FileUpload', '--arg', picture,
            '--invoke', 'KVQ_GetMode',
        ], env=self.env)
        wait_for(lambda: ('return', 'KVQ_GetMode', 'result=0') in read_log(self.log),
                 'both calls')
        entries = [(k, n) for k, n, _ in read_log(self.log)]
        call = entries.index(('call', 'KVQ_FileUpload'))
        done = entries.index(('return', 'KVQ_FileUpload'))
        self.assertIn(('note', 'window shown'), entries[call:done])
        self.assertIn(('return', 'KVQ_FileUpload', 'result=0'), read_log(self.log))
        self.assertTrue(self.sim_says('stored poster.jpg'))

        self.console.send_signal(signal.SIGTERM)
        self.assertEqual(self.console.wait(timeout=DEADLINE_S), 0)


if __name__ == '__main__':
    BIN_DIR, PDF_SCRIPT = sys.argv[1], sys.argv[2]
    if not os.environ.get('DISPLAY'):
        print('no DISPLAY')
        sys.exit(1)
    unittest.main(argv=[sys.argv[0]], verbosity=2)
