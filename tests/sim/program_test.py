#!/usr/bin/python3
"""kvq-terminal-sim as a person runs it: it prints one ready line, answers a
link check on its TCP port, attaches its HID terminal, and stops cleanly on
SIGINT and SIGTERM."""
import json
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile


def crc16_modbus(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def checked_frame(tag, payload):
    head = bytes([tag]) + struct.pack('<I', len(payload)) + payload
    return head + struct.pack('<H', crc16_modbus(head))


def read_exact(sock, n):
    out = b''
    while len(out) < n:
        chunk = sock.recv(n - len(out))
        if not chunk:
            raise RuntimeError('connection closed')
        out += chunk
    return out


def run_once(program, stop_signal):
    with tempfile.TemporaryDirectory(prefix='kvqsim-') as hid_dir:
        proc = subprocess.Popen(
            [program, '--tcp', '127.0.0.1:0', '--hid-dir', hid_dir, '--serial', 'PY-SN-1',
             '--model', 'PyModel'],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            line = proc.stdout.readline().decode()
            m = re.fullmatch(r'ready tcp=(\d+) hid=(.*)\n', line)
            assert m, 'unexpected ready line %r' % line
            assert m.group(2) == hid_dir, line
            port = int(m.group(1))
            assert os.listdir(hid_dir), 'no HID terminal attached'

            with socket.create_connection(('127.0.0.1', port), timeout=10) as s:
                s.sendall(checked_frame(1, b'{"Year":2026,"Month":1,"Day":2,"Hour":3,'
                                           b'"Minute":4,"Second":5}'))
                tag, length = struct.unpack('<BI', read_exact(s, 5))
                info = json.loads(read_exact(s, length))
                assert tag == 1, tag
                assert info['deviceSerial'] == 'PY-SN-1', info
                assert info['model'] == 'PyModel', info
                assert info['IsBusiness'] is False, info
                s.sendall(bytes([27]))  # idle cancel: answered with 27 alone
                assert read_exact(s, 1) == bytes([27])

            proc.send_signal(stop_signal)
            out, err = proc.communicate(timeout=20)
            assert proc.returncode == 0, 'exit code %s' % proc.returncode
            assert out == b'', 'more than the ready line on stdout: %r' % out
            text = err.decode(errors='replace')
            assert 'link check (tag 1)' in text, text
            assert 'stopping' in text, text
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


def main():
    program = sys.argv[1]
    passed = failed = 0
    for sig in (signal.SIGTERM, signal.SIGINT):
        try:
            run_once(program, sig)
            passed += 1
        except Exception as e:  # report and go on with the next case
            print('FAIL %s: %s' % (sig.name, e))
            failed += 1
    print('%d passed, %d failed' % (passed, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
