#!/usr/bin/python3
"""The terminal's udev rule: what it grants (always), and that udev reads it
without a complaint (where udevadm is there; exit 77 skips otherwise).

    udev_rule_test.py content|syntax RULES_FILE
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
PAIR = re.compile(r'\s*([A-Z]+(?:\{[^}]*\})?)\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*(?:,|$)')


def parse(path):
    """Each rule as a list of (key, operator, value)."""
    rules = []
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            pairs, pos = [], 0
            while pos < len(line):
                m = PAIR.match(line, pos)
                if not m:
                    raise AssertionError('%s:%d: cannot read %r' % (path, number, line[pos:]))
                pairs.append(m.groups())
                pos = m.end()
            rules.append(pairs)
    return rules


def check_content(path):
    rules = parse(path)
    kinds = {}
    for pairs in rules:
        match = {(k, v) for k, op, v in pairs if op == '=='}
        subsystem = dict((k, v) for k, v in match).get('SUBSYSTEM')
        kinds[subsystem] = pairs
        if subsystem == 'hidraw':
            # The hidraw node's IDs are those of its USB parent.
            assert ('ATTRS{idVendor}', '2b20') in match and ('ATTRS{idProduct}', '0200') in match, pairs
        elif subsystem == 'usb':
            assert ('ATTR{idVendor}', '2b20') in match and ('ATTR{idProduct}', '0200') in match, pairs
            assert ('ENV{DEVTYPE}', 'usb_device') in match, pairs
        else:
            raise AssertionError('a rule for neither hidraw nor usb: %s' % pairs)
        assert ('TAG', '+=', 'uaccess') in pairs, 'no uaccess tag: %s' % pairs
        for k, op, v in pairs:
            if k == 'MODE':
                assert int(v, 8) & 0o007 == 0, 'others get access: MODE=%s' % v
    assert set(kinds) == {'hidraw', 'usb'}, kinds.keys()
    print('content: %d rules, hidraw and usb, uaccess, no access for others' % len(rules))
    return 0


def udevadm_complaints(rules_dir, name, devpath):
    """What udev says of the rules file `name` in a rules directory that
    stands in for /etc/udev/rules.d, in a mount namespace of its own."""
    script = 'mount --bind "$1" /etc/udev/rules.d && exec udevadm test --action=add "$2"'
    p = subprocess.run(['unshare', '--mount', 'sh', '-c', script, 'sh', rules_dir, devpath],
                       capture_output=True, text=True, timeout=120)
    out = p.stdout + p.stderr
    target = '/etc/udev/rules.d/' + name
    if 'Reading rules file: ' + target not in out:
        raise AssertionError('udevadm did not read the rule (exit %d):\n%s' % (p.returncode, out))
    return [l for l in out.splitlines() if l.startswith(target + ':')]


def check_syntax(path):
    udevadm = shutil.which('udevadm')
    if udevadm is None:
        print('skipped: no udevadm here')
        return SKIP
    if subprocess.run([udevadm, 'verify', '--help'], capture_output=True).returncode == 0:
        p = subprocess.run([udevadm, 'verify', '--resolve-names=never', path],
                           capture_output=True, text=True, timeout=120)
        print(p.stdout + p.stderr)
        return 0 if p.returncode == 0 else 1
    # Older udevadm reads only the system's rules directories: the rule goes
    # into a private stand-in for /etc/udev/rules.d.
    if os.geteuid() != 0 or shutil.which('unshare') is None or not os.path.isdir('/etc/udev/rules.d') \
            or subprocess.run(['unshare', '--mount', 'true'], capture_output=True).returncode != 0:
        print('skipped: udevadm test needs a mount namespace of its own (root)')
        return SKIP
    hidraw = sorted(os.listdir('/sys/class/hidraw')) if os.path.isdir('/sys/class/hidraw') else []
    devpath = os.path.realpath('/sys/class/hidraw/' + hidraw[0]) if hidraw else \
        os.path.realpath('/sys/class/mem/null')
    name = os.path.basename(path)
    with tempfile.TemporaryDirectory(prefix='udev-rule-') as tmp:
        shutil.copy(path, os.path.join(tmp, name))
        complaints = udevadm_complaints(tmp, name, devpath)
        # The check must be able to fail: a broken copy draws a complaint.
        with open(os.path.join(tmp, name), 'a', encoding='utf-8') as f:
            f.write('SUBSYSTEM=="hidraw", NOSUCHKEY="1"\n')
        if not udevadm_complaints(tmp, name, devpath):
            raise AssertionError('udevadm did not complain of a broken rule: cannot tell')
    for line in complaints:
        print(line)
    print('syntax: udevadm read %s %s' % (name, 'with complaints' if complaints else 'cleanly'))
    return 1 if complaints else 0


def main():
    what, path = sys.argv[1], sys.argv[2]
    sys.exit(check_content(path) if what == 'content' else check_syntax(path))


if __name__ == '__main__':
    main()
