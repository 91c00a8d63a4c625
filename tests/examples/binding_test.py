#!/usr/bin/python3
"""The Python binding (examples/python/kvq.py) on the library itself: the
calls it refuses before they reach the control, the values it hands back,
texts as UTF-8 both ways, and a closed control. No terminal is needed: the
calls used either stay on the PC or fail at once without one.

    binding_test.py EXAMPLES_PYTHON_DIR LIBKVQ
"""
import base64
import os
import sys
import tempfile
import unittest

import suite_main

kvq = None


class BindingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix='kvq-binding-')
        cls.addClassCleanup(cls.tmp.cleanup)
        # An empty module folder: no config.ini, so no terminal is configured.
        for name in ('module', 'public'):
            os.mkdir(os.path.join(cls.tmp.name, name))
        os.environ['KVQ_MODULE_DIR'] = os.path.join(cls.tmp.name, 'module')
        os.environ['KVQ_PUBLIC_DIR'] = os.path.join(cls.tmp.name, 'public')
        cls.control = kvq.Control()
        cls.addClassCleanup(cls.control.close)

    def test_arguments_are_checked_against_the_listed_types(self):
        c = self.control
        rows = [
            ('a text for a long', 'KVQ_SetVolume', ('30',), 'must be a 32-bit int'),
            ('a bool for a long', 'KVQ_SetVolume', (True,), 'must be a 32-bit int'),
            ('past 32 bits', 'KVQ_SetVolume', (2**31,), 'must be a 32-bit int'),
            ('below 32 bits', 'KVQ_SetVolume', (-2**31 - 1,), 'must be a 32-bit int'),
            ('a number for a text', 'KVQ_ShowTip', (5,), 'must be a str'),
            ('too few', 'KVQ_TellerInfo', ('王五', 'T-01'),
             'takes 3 arguments (TellerName, TellerNo, TellerPhoto), got 2'),
            ('too many', 'KVQ_GetSN', (1,), 'takes 0 arguments'),
        ]
        for name, method, args, message in rows:
            with self.subTest(name):
                with self.assertRaises(TypeError) as e:
                    c.call(method, *args)
                self.assertIn(message, str(e.exception))
        with self.assertRaises(AttributeError):
            c.KVQ_NoSuchMethod()
        # The edges of 32 bits pass (and are the control's to refuse).
        self.assertIsInstance(c.KVQ_SetVolume(2**31 - 1), int)
        self.assertIsInstance(c.KVQ_SetVolume(-2**31), int)

    def test_results_come_back_typed(self):
        c = self.control
        self.assertEqual(c.KVQ_GetSN(), '')           # a text, empty without a terminal
        self.assertEqual(c.KVQ_ShowTip('请稍候'), -3)  # a long: no terminal reachable
        self.assertIsNone(c.AboutBox())                # no result
        m = kvq.methods()['DoKVQ_StartSign']
        self.assertEqual(m.event, 'OnAfterKVQ_StartSign')
        self.assertEqual([p.type for p in m.params],
                         [kvq.TYPE_TEXT] * 4 + [kvq.TYPE_LONG])
        self.assertEqual((kvq.error_text(0, 'zh'), kvq.error_text(0, 'en')), ('成功', 'success'))

    def test_texts_travel_as_utf8_both_ways(self):
        # A file named in Chinese, read back as Base64 by the control.
        content = '柜台三号 counter 3\n'.encode('utf-8') * 50
        path = os.path.join(self.tmp.name, '客户签名表.txt')
        with open(path, 'wb') as f:
            f.write(content)
        self.assertEqual(self.control.GetFileBase64(path), base64.b64encode(content).decode())

    def test_a_closed_control_refuses_calls(self):
        c = kvq.Control()
        c.close()
        c.close()  # twice is harmless
        with self.assertRaises(kvq.InvokeError) as e:
            c.KVQ_GetSN()
        self.assertEqual(e.exception.status, kvq.E_INVALID_CONTROL)


def main():
    global kvq
    sys.path.insert(0, sys.argv[1])
    os.environ['KVQ_LIBRARY'] = sys.argv[2]
    import kvq as binding
    kvq = binding
    suite_main.run(BindingTest)


if __name__ == '__main__':
    main()
