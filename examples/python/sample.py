#!/usr/bin/env python3
"""The counter terminal's control from Python.

    sample.py [--cancel] PDF [XML]

Reads the terminal's serial number (a synchronous call), then has the
customer sign PDF (an asynchronous operation: DoKVQ_StartSign returns at
once, its outcome arrives later as the event OnAfterKVQ_StartSign). The pen
trajectory is written to XML (default: PDF.xml).

With --cancel, the first signing is cancelled while the customer is asked to
sign (a cancelled operation fires no event), and a second signing shows that
the terminal is ready again.

The control reads config.ini from KVQ_MODULE_DIR (mode and terminal
address); KVQ_LIBRARY names libKVQ.so.1 when it is neither on the loader's
path nor in /usr/lib/kvq. Exit status: 0 done, 1 the terminal or the control
failed (the reason is on stderr), 2 usage error.
"""
import argparse
import queue
import sys

import kvq

SIGN_TIMEOUT_S = 30  # how long the terminal waits for the customer
EVENT_MARGIN_S = 15  # and how much longer the sample waits for the event


class Failed(Exception):
    pass


def start_signing(control, pdf, xml, label):
    # The signature goes on page 1 at (100, 100); the terminal speaks the text.
    ret = control.DoKVQ_StartSign(pdf, xml, '1,100,100', '请签名', SIGN_TIMEOUT_S)
    print('%s: DoKVQ_StartSign returned %d (%s)' % (label, ret, kvq.error_text(ret)))
    if ret != 0:
        raise Failed('the signing did not start: %s' % kvq.error_text(ret))


def expect_signed(events, xml):
    try:
        event = events.get(timeout=SIGN_TIMEOUT_S + EVENT_MARGIN_S)
    except queue.Empty:
        raise Failed('no OnAfterKVQ_StartSign within %d s' % (SIGN_TIMEOUT_S + EVENT_MARGIN_S))
    code, signed_pdf = event.args[0], event.args[1]
    print('event %s: code %d (%s)' % (event.name, code, kvq.error_text(code)))
    if code != 0:
        raise Failed('the signing failed: %s' % kvq.error_text(code))
    print('signed PDF: %d characters of Base64; trajectory in %s' % (len(signed_pdf), xml))


def run(control, events, pdf, xml, cancel):
    serial = control.KVQ_GetSN()
    if not serial:
        raise Failed('no serial number: the terminal did not answer '
                     '(is it on, and does config.ini in KVQ_MODULE_DIR name it?)')
    print('serial number: %s' % serial)

    if cancel:
        start_signing(control, pdf, xml, 'signing to cancel')
        # The customer is being asked to sign; the teller cancels. The call
        # returns once the terminal has ended the signing.
        ret = control.KVQ_CancelOperate()
        print('KVQ_CancelOperate returned %d (%s)' % (ret, kvq.error_text(ret)))
        if ret != 0:
            raise Failed('the cancel failed: %s' % kvq.error_text(ret))
        if not events.empty():
            raise Failed('an event arrived for the signing to cancel: it ended before the '
                         'cancel, or the cancel did not stop it')
    start_signing(control, pdf, xml, 'next signing' if cancel else 'signing')
    # Events arrive in order: an event of the cancelled signing would be the
    # first one, before the next signing's customer has even signed.
    expect_signed(events, xml)
    if cancel:
        print('the cancelled signing fired no event')


def main():
    parser = argparse.ArgumentParser(description='Serial number and a signing, from Python.')
    parser.add_argument('--cancel', action='store_true',
                        help='cancel a signing first, then sign again')
    parser.add_argument('pdf')
    parser.add_argument('xml', nargs='?')
    a = parser.parse_args()
    xml = a.xml or a.pdf + '.xml'

    try:
        print('library %s' % kvq.version())
        with kvq.Control() as control:
            events = queue.Queue()
            # Runs on the control's host thread: hand the signing's event over.
            control.on_event(lambda e: events.put(e) if e.name == 'OnAfterKVQ_StartSign' else None)
            run(control, events, a.pdf, xml, a.cancel)
    except (Failed, kvq.InvokeError, OSError) as e:
        print('sample.py: %s' % e, file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
