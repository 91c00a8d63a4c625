#!/usr/bin/env python3
"""kvqctl's GetFileBase64 of a large file against `base64 -w0` of the same
file, in interleaved rounds on the same cores: medians, spread, the time
ratio and kvqctl's peak memory against the size of the Base64 text.

kvqctl's start-up (a call on a 3-byte file) is measured in the same rounds,
so what the file itself costs can be told from what starting costs.

  kvqctl_base64_bench.py BIN_DIR [--mib N] [--rounds N] [--cores LIST]
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time


def run(cmd, cores):
    """Wall seconds, CPU seconds and peak resident KiB of one run, its output
    discarded. CPU time is the steadier figure on a loaded machine."""
    start = time.monotonic()
    with open(os.devnull, 'wb') as null:
        proc = subprocess.Popen(['taskset', '-c', cores, *cmd], stdout=null)
        _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise SystemExit('%s exited %d' % (cmd[0], proc.returncode))
    return seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def summary(values):
    return '%.3f (%.3f-%.3f)' % (statistics.median(values), min(values), max(values))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('bin_dir')
    ap.add_argument('--mib', type=int, default=64, help='file size (at most the control reads: 64)')
    ap.add_argument('--rounds', type=int, default=5)
    ap.add_argument('--cores', default='4,5')
    a = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix='kvq-base64-bench-') as work:
        big = os.path.join(work, 'big.bin')
        with open(big, 'wb') as f:
            for _ in range(a.mib):
                f.write(os.urandom(1 << 20))
        small = os.path.join(work, 'small.bin')
        with open(small, 'wb') as f:
            f.write(b'abc')
        for d in ('module', 'public'):
            os.mkdir(os.path.join(work, d))
        kvqctl = [os.path.join(a.bin_dir, 'kvqctl'), '--module-dir', os.path.join(work, 'module'),
                  '--public-dir', os.path.join(work, 'public'), 'call', 'GetFileBase64']
        text_bytes = (a.mib << 20) * 4 // 3 + 4
        times = {'base64': [], 'kvqctl': [], 'start': []}
        cpus = {'base64': [], 'kvqctl': [], 'start': []}
        peaks = {'base64': [], 'kvqctl': [], 'start': []}
        for _ in range(a.rounds):
            for name, cmd in (('base64', ['base64', '-w0', big]), ('kvqctl', kvqctl + [big]),
                              ('start', kvqctl + [small])):
                t, cpu, kb = run(cmd, a.cores)
                times[name].append(t)
                cpus[name].append(cpu)
                peaks[name].append(kb)
        ratios = [k / b for k, b in zip(times['kvqctl'], times['base64'])]
        work_ratios = [(k - s) / b for k, s, b in zip(times['kvqctl'], times['start'], times['base64'])]
        cpu_ratios = [k / b for k, b in zip(cpus['kvqctl'], cpus['base64'])]
        cpu_work_ratios = [(k - s) / b for k, s, b in zip(cpus['kvqctl'], cpus['start'], cpus['base64'])]
        rss = [kb * 1024 / text_bytes for kb in peaks['kvqctl']]
        growth = [(k - s) * 1024 / text_bytes for k, s in zip(peaks['kvqctl'], peaks['start'])]
        print('GetFileBase64 of %d MiB, %d interleaved rounds on cores %s; seconds median (min-max)'
              % (a.mib, a.rounds, a.cores))
        print('  base64 -w0          %s' % summary(times['base64']))
        print('  kvqctl              %s' % summary(times['kvqctl']))
        print('  kvqctl, 3-byte file %s  (start-up)' % summary(times['start']))
        print('  time ratio kvqctl / base64: %s (target <= 1.5); without start-up %s'
              % (summary(ratios), summary(work_ratios)))
        print('  CPU seconds: base64 %s, kvqctl %s, start-up %s'
              % (summary(cpus['base64']), summary(cpus['kvqctl']), summary(cpus['start'])))
        print('  CPU ratio kvqctl / base64: %s; without start-up %s'
              % (summary(cpu_ratios), summary(cpu_work_ratios)))
        print('  kvqctl peak RSS %.0f MiB = %s x the Base64 (target <= 1.6); above start-up %s x'
              % (statistics.median(peaks['kvqctl']) / 1024, summary(rss), summary(growth)))


if __name__ == '__main__':
    main()
