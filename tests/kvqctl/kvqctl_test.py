#!/usr/bin/python3
"""kvqctl as a person drives it: against kvq-terminal-sim, over TCP or over
the simulated HID bus.

    kvqctl_test.py BIN_DIR SAMPLE_PDF_SCRIPT tcp|hid
"""
import base64
import json
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support', 'python'))
from terminal_sim import TerminalSim  # noqa: E402

BIN_DIR = None
PDF_SCRIPT = None
MODE = None


class KvqctlTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix='kvqctl-')
        work = cls.tmp.name
        cls.terminal = TerminalSim(os.path.join(BIN_DIR, 'kvq-terminal-sim'), work,
                                   '--serial', 'CTL-SN-7', '--customer-delay', '1500')
        cls.module_dir = os.path.join(work, 'module')
        cls.public_dir = os.path.join(work, 'public')
        os.mkdir(cls.module_dir)
        os.mkdir(cls.public_dir)
        cls.terminal.write_config(cls.module_dir, mode=1 if MODE == 'tcp' else 0)
        cls.env = dict(os.environ)
        # The terminal's USB side is there in both modes: the USB-only
        # operations go to it in mode 1 too.
        cls.env['KVQ_HID_SIM_DIR'] = cls.terminal.hid_dir
        cls.photo = os.path.join(work, 'teller.jpg')
        with open(cls.photo, 'wb') as f:
            f.write(bytes(range(256)) * 12)
        cls.pdf = os.path.join(work, 'form.pdf')
        subprocess.run(['/usr/bin/python3', PDF_SCRIPT, cls.pdf], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.terminal.stop()
        cls.tmp.cleanup()

    def kvqctl(self, *args, stdin=None, options=()):
        cmd = [os.path.join(BIN_DIR, 'kvqctl'), '--module-dir', self.module_dir,
               '--public-dir', self.public_dir, *options, *args]
        p = subprocess.run(cmd, input=stdin, capture_output=True, env=self.env, timeout=60)
        lines = [json.loads(l) for l in p.stdout.decode('utf-8').splitlines() if l.strip()]
        return p.returncode, lines, p.stderr.decode('utf-8', errors='replace')

    def call(self, method, *args, options=()):
        return self.kvqctl('call', method, *args, options=options)

    # --- the interface

    def test_list_shows_every_method_and_event(self):
        p = subprocess.run([os.path.join(BIN_DIR, 'kvqctl'), 'list'], capture_output=True,
                           timeout=30)
        self.assertEqual(p.returncode, 0)
        lines = p.stdout.decode().splitlines()
        methods = [l for l in lines if l.startswith('method ')]
        events = [l for l in lines if l.startswith('event ')]
        self.assertEqual(len(methods), 133)
        self.assertEqual(len(events), 48)
        self.assertIn('method 17 KVQ_SetBrightness(long Value) -> long', methods)
        self.assertIn('method 6 KVQ_TellerInfo(text TellerName, text TellerNo, '
                      'text TellerPhoto) -> long', methods)
        self.assertIn('event 5 OnAfterKVQ_StartSign(long ErrorCode, text SignPdfBase64, '
                      'text SignNameBase64, text FingerPrintBase64, text MixBase64)', events)

    # --- calls on the terminal

    def test_show_tip(self):
        rc, out, _ = self.call('KVQ_ShowTip', '请稍候，正在为您办理')
        self.assertEqual((rc, out), (0, [{'return': 0}]))
        self.assertTrue(self.terminal.wait_for_log('screen: tip "请稍候，正在为您办理"'))

    def test_teller_info_from_a_path_and_from_a_base64_file(self):
        rc, out, _ = self.call('KVQ_TellerInfo', '王五', 'T-01', self.photo)
        self.assertEqual((rc, out), (0, [{'return': 0}]))
        self.assertTrue(self.terminal.wait_for_log(
            'screen: teller card "王五" No. "T-01", photo 3072 bytes'))
        # A Base64 photo is long: it comes from a file with "@".
        import base64
        b64_file = os.path.join(self.tmp.name, 'photo.b64')
        with open(b64_file, 'w') as f:
            f.write(base64.b64encode(bytes(range(200)) * 5).decode())
        rc, out, _ = self.call('KVQ_TellerInfo', '赵六', 'T-02', '@' + b64_file)
        self.assertEqual((rc, out), (0, [{'return': 0}]))
        self.assertTrue(self.terminal.wait_for_log('"赵六" No. "T-02", photo 1000 bytes'))
        # A missing photo is the control's -6.
        rc, out, _ = self.call('KVQ_TellerInfo', '赵六', 'T-02', self.photo + '.missing')
        self.assertEqual((rc, out), (0, [{'return': -6}]))

    def test_brightness(self):
        self.assertEqual(self.call('KVQ_SetBrightness', '60')[:2], (0, [{'return': 0}]))
        self.assertTrue(self.terminal.wait_for_log('brightness set to 60'))
        self.assertEqual(self.call('KVQ_SetBrightness', '101')[:2], (0, [{'return': -1}]))
        self.assertEqual(self.call('KVQ_SetBrightness', '-1')[:2], (0, [{'return': -1}]))

    def test_device_information(self):
        self.assertEqual(self.call('KVQ_GetSN')[:2], (0, [{'return': 'CTL-SN-7'}]))
        self.assertEqual(self.call('GetOcxVer')[:2], (0, [{'return': 'V1.0.0.20191108'}]))
        self.assertEqual(self.call('KVQ_GetMode')[:2],
                         (0, [{'return': 1 if MODE == 'tcp' else 0}]))

    def test_a_long_text_result_is_printed_byte_for_byte(self):
        # Written around the text rather than through the JSON writer: the
        # line must still be exactly what the writer would make of it.
        data = os.urandom(3 * 1024 * 1024 + 1)
        path = os.path.join(self.tmp.name, 'long.bin')
        with open(path, 'wb') as f:
            f.write(data)
        cmd = [os.path.join(BIN_DIR, 'kvqctl'), '--module-dir', self.module_dir,
               '--public-dir', self.public_dir, 'call', 'GetFileBase64', path]
        p = subprocess.run(cmd, capture_output=True, env=self.env, timeout=60)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(p.stdout, b'{"return":"' + base64.b64encode(data) + b'"}\n')

    def test_files_and_an_update_from_the_chosen_file(self):
        self.assertEqual(self.call('KVQ_FileUpload', self.photo)[:2],
                         (0, [{'return': 0},
                              {'event': 'OnAfterKVQ_FileUpload', 'id': 20, 'args': [0]}]))
        self.assertTrue(self.terminal.wait_for_log('stored teller.jpg'))
        rc, out, _ = self.call('KVQ_GetFileList')
        self.assertEqual(rc, 0)
        self.assertIn('teller.jpg', out[0]['return'].split(';'))
        self.assertEqual(self.call('KVQ_FileDelete', 'teller.jpg')[1][0], {'return': 0})
        # The file dialog answers with the given path; without it, it is cancelled.
        update = os.path.join(self.tmp.name, 'firmware.zip')
        with open(update, 'wb') as f:
            f.write(b'Z' * 150000)
        self.assertEqual(self.call('KVQ_Update')[:2], (0, [{'return': -1}]))
        self.assertEqual(self.call('KVQ_Update', options=('--choose-file', update))[:2],
                         (0, [{'return': 0}]))
        self.assertTrue(self.terminal.wait_for_log('update of type 1 taken, 150000 bytes'))

    def test_name_template_and_customer_edition_signing(self):
        rc, out, _ = self.call('DoKVQ_SignNameEx1', '0', '4', options=['--events', '1'])
        self.assertEqual(rc, 0)
        self.assertEqual(out[0], {'return': 0})
        self.assertEqual(out[1]['event'], 'OnAfterKVQ_SignNameEx1')
        self.assertEqual(out[1]['args'][0], 0)
        self.assertIn('<ArrayOfPS', out[1]['args'][2])

        template = os.path.join(self.tmp.name, 'template.json')
        with open(template, 'w', encoding='utf-8') as f:
            json.dump({'title': '同意书', 'rows': ['监护人（本人）签名', '接种单位名称（印章）']},
                      f, ensure_ascii=False)
        # The stamp: the signature picture the terminal just drew.
        import base64
        stamp = os.path.join(self.tmp.name, 'stamp.b64')
        with open(stamp, 'w') as f:
            f.write(out[1]['args'][1])
        rc, out, _ = self.call('DoKVQ_KeyWordTemplateSign', '@' + template, '@' + stamp, '30',
                               options=['--events', '1'])
        self.assertEqual(rc, 0)
        self.assertEqual(out[1]['event'], 'OnAfterKVQ_KeyWordTemplateSign')
        self.assertEqual(out[1]['args'][0], 0)
        self.assertTrue(base64.b64decode(out[1]['args'][1]).startswith(b'%PDF-'))

        rc, out, _ = self.call('DoRMTA_StartSign', self.pdf, '1', '300,682,500,742', '1', '0',
                               '30', options=['--events', '3'])
        self.assertEqual(rc, 0)
        self.assertEqual([(e['event'], e['args'][0]) for e in out[1:]],
                         [('OnAfterRMTA_StartSign', 1)] * 2 + [('OnAfterRMTA_StartSign', 0)])
        self.assertTrue(base64.b64decode(out[3]['args'][5]).startswith(b'\x89PNG'))
        # The edit command goes to the terminal's USB side, there in both modes.
        self.assertEqual(self.call('RMTA_EditStartSign', '3')[:2], (0, [{'return': 0}]))

    def test_camera_frames_recording_and_remote_video(self):
        import base64
        frame = os.path.join(self.tmp.name, 'frame.jpg')
        # Over the network link the file name's first character names the camera.
        name = ('1' if MODE == 'tcp' else '') + frame
        self.assertEqual(self.call('KVQ_GetFrame', name, options=['--events', '1'])[:2],
                         (0, [{'return': 0},
                              {'event': 'OnAfterKVQ_GetFrame', 'id': 10, 'args': [0]}]))
        with open(frame, 'rb') as f:
            self.assertEqual(f.read(2), b'\xff\xd8')
        rc, out, _ = self.call('DoKVQ_GetLiveFrame', options=['--events', '1'])
        self.assertEqual(rc, 0)
        self.assertEqual(out[1]['event'], 'OnAfterKVQ_GetLiveFrame')
        self.assertTrue(base64.b64decode(out[1]['args'][1]).startswith(b'\xff\xd8'))

        video = os.path.join(self.tmp.name, 'counter.avi')
        rc, out, _ = self.call('DoKVQ_StartVideoRec', video, options=['--events', '1'])
        self.assertEqual(rc, 0)
        self.assertEqual(out[1]['event'], 'OnAfterKVQ_StartVideoRec')
        self.assertEqual(out[1]['args'][0], 0)
        self.assertRegex(out[1]['args'][1], r'^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$')
        with open(video, 'rb') as f:
            self.assertEqual(f.read(4), b'RIFF')

        self.assertEqual(self.call('DoKVQ_StartRemoteVideo', options=['--events', '1'])[:2],
                         (0, [{'return': 0},
                              {'event': 'OnAfterKVQ_StartRemoteVideo', 'id': 14,
                               'args': [0, '示例银行', '示例银行东城支行']}]))

        self.assertEqual(self.call('KVQ_StartGetFrame')[:2], (0, [{'return': 0}]))
        self.assertTrue(self.terminal.wait_for_log('frame capture started'))
        rc, out, _ = self.call('KVQ_StopGetFrame')
        self.assertEqual(rc, 0)
        self.assertTrue(base64.b64decode(out[0]['return']).startswith(b'\xff\xd8'))

    def test_cancel_while_idle(self):
        self.assertEqual(self.call('KVQ_CancelOperate')[:2], (0, [{'return': 0}]))

    def test_literal_at_sign(self):
        rc, out, _ = self.call('KVQ_ShowTip', '@@counter 3')
        self.assertEqual((rc, out), (0, [{'return': 0}]))
        self.assertTrue(self.terminal.wait_for_log('screen: tip "@counter 3"'))

    # --- events and message boxes

    def test_call_waits_for_its_event(self):
        rc, out, _ = self.call('DoKVQ_PDFConfirm', self.pdf, '30', options=['--events', '1'])
        self.assertEqual(rc, 0)
        self.assertEqual(out, [{'return': 0},
                               {'event': 'OnAfterKVQ_PDFConfirm', 'id': 1, 'args': [0]}])

    def test_id_card_read_prints_each_record(self):
        # The chip's texts first, then the whole card; both records carry the
        # card's keys in order, with both composed faces.
        rc, out, _ = self.call('DoKVQ_ReadID', options=['--events', '2'])
        self.assertEqual(rc, 0)
        self.assertEqual(out[0], {'return': 0})
        keys = ['name', 'sex', 'nation', 'birth', 'addr', 'id_num', 'depart', 'fpdata',
                'base64_ID', 'validityTime', 'cardUID']
        for event in out[1:]:
            self.assertEqual(event['event'], 'OnAfterKVQ_ReadID')
            self.assertEqual(event['args'][0], 0)
            record = json.loads(event['args'][1])
            self.assertEqual(list(record), keys + ['BackImgBase64', 'FrontImgBase64'])
            self.assertRegex(record['id_num'], r'^\d{17}[\dX]$')
            self.assertIn('年', record['birth'])
        self.assertEqual(json.loads(out[2]['args'][1])['name'],
                         json.loads(out[1]['args'][1])['name'])

    def test_customer_answers_arrive_as_events(self):
        rows = [
            (('DoKVQ_StartKeyboard', '30', '1'),
             {'event': 'OnAfterKVQ_StartKeyboard', 'id': 9, 'args': [0, '13800138000']}),
            (('DoKVQ_StartEvaluator', '王五', 'T-01', self.photo),
             {'event': 'OnAfterKVQ_StartEvaluator', 'id': 6, 'args': [0, 1]}),
            (('DoKVQ_StartInfo', '请核对', '金额 100 元'),
             {'event': 'OnAfterKVQ_StartInfo', 'id': 4, 'args': [0]}),
        ]
        for call, event in rows:
            with self.subTest(call[0]):
                rc, out, _ = self.call(*call, options=['--events', '1'])
                self.assertEqual(rc, 0)
                self.assertEqual(out, [{'return': 0}, event])

    def test_too_few_events_exit_3(self):
        rc, out, err = self.call('KVQ_GetSN', options=['--events', '1', '--timeout', '0.3'])
        self.assertEqual(rc, 3)
        self.assertEqual(out, [{'return': 'CTL-SN-7'}])
        self.assertIn('fewer than 1 events', err)

    def test_message_box_line(self):
        rc, out, _ = self.call('AboutBox')
        self.assertEqual(rc, 0)
        self.assertEqual(out[0], {'return': None})
        self.assertEqual(out[1:], [{'messagebox': 'KVQ Control 1.0 版'}])

    def test_session_shares_one_control(self):
        """Settings, an operation and its event, then a cancel while the next
        operation waits for the customer: all on one control."""
        cmd = [os.path.join(BIN_DIR, 'kvqctl'), '--module-dir', self.module_dir,
               '--public-dir', self.public_dir, 'session']
        proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=self.env)
        out = queue.Queue()
        threading.Thread(target=lambda: [out.put(json.loads(l)) for l in proc.stdout],
                         daemon=True).start()

        def send(line):
            proc.stdin.write((json.dumps(line, ensure_ascii=False) + '\n').encode())
            proc.stdin.flush()

        def take():
            return out.get(timeout=20)

        try:
            send({'call': 'KVQ_SetVolume', 'args': [35]})
            self.assertEqual(take(), {'return': 0})
            send({'call': 'DoKVQ_PDFConfirm', 'args': [self.pdf, 30]})
            send({'wait': 1, 'timeout': 10})
            self.assertEqual(take(), {'return': 0})
            self.assertEqual(take(), {'event': 'OnAfterKVQ_PDFConfirm', 'id': 1, 'args': [0]})

            send({'call': 'DoKVQ_StartSign',
                  'args': [self.pdf, os.path.join(self.tmp.name, 's.xml'), '1,100,100',
                           '请签名', 30]})
            self.assertEqual(take(), {'return': 0})
            # Cancel once the terminal waits for the customer.
            self.assertTrue(self.terminal.wait_for_log('sign (tag 16)'))
            time.sleep(0.2)
            send({'call': 'KVQ_CancelOperate'})
            self.assertEqual(take(), {'return': 0})
            # The cancelled signing fires nothing.
            send({'wait': 1, 'timeout': 2})
            proc.stdin.close()
            self.assertEqual(proc.wait(timeout=30), 3)
            self.assertTrue(out.empty())
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()
            proc.stderr.close()
        self.assertTrue(self.terminal.wait_for_log('volume set to 35'))
        self.assertTrue(self.terminal.wait_for_log('cancel while an operation runs'))

    # --- usage errors

    def test_usage_errors_exit_2(self):
        cases = [
            (['call', 'KVQ_NoSuchMethod'], 'unknown method KVQ_NoSuchMethod'),
            (['call', 'KVQ_SetVolume'], 'KVQ_SetVolume takes 1 argument'),
            (['call', 'KVQ_SetVolume', '1', '2'], 'takes 1 argument'),
            (['call', 'KVQ_SetVolume', 'loud'], 'must be a 32-bit decimal integer'),
            (['call', 'KVQ_SetVolume', '99999999999'], 'must be a 32-bit decimal integer'),
            (['call', 'KVQ_ShowTip', '@/no/such/file'], 'cannot read argument file'),
            (['--events', 'x', 'call', 'KVQ_GetSN'], '--events needs a count'),
            (['--frobnicate', 'call', 'KVQ_GetSN'], 'unknown option'),
            (['call'], 'call needs a METHOD'),
            (['dance'], 'unknown command'),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                rc, out, err = self.kvqctl(*args)
                self.assertEqual(rc, 2)
                self.assertEqual(out, [])
                self.assertIn(message, err)

    def test_session_usage_errors(self):
        script = '\n'.join([
            'not json',
            '{"call": "KVQ_Nope"}',
            '{"call": "KVQ_ShowTip", "args": [5]}',
            '{"call": "KVQ_ShowTip", "args": ["still works"]}',
        ]) + '\n'
        rc, out, _ = self.kvqctl('session', stdin=script.encode())
        self.assertEqual(rc, 2)
        self.assertEqual([list(l.keys())[0] for l in out], ['error', 'error', 'error', 'return'])
        self.assertEqual(out[-1], {'return': 0})


def main():
    global BIN_DIR, PDF_SCRIPT, MODE
    BIN_DIR, PDF_SCRIPT, MODE = sys.argv[1], sys.argv[2], sys.argv[3]
    suite = unittest.TestLoader().loadTestsFromTestCase(KvqctlTest)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    failed = len(result.failures) + len(result.errors)
    print('%d passed, %d failed' % (result.testsRun - failed, failed))
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == '__main__':
    main()
