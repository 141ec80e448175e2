#!/usr/bin/env python3
"""Prints the figures of bench/compare/run_bench.sh: the wall-time ratio of the serial batch to the
-jobs 0 batch (hyperfine means), whether every constant-QP row gives the same bitrate, PSNR and
SSIM in both, and how far each row's CPU-time encode rate (cpuFps) lies from its serial value.

Usage: compare_results.py HYPERFINE_JSON SERIAL_JSON JOBS0_JSON SERIAL_SAME_THREADS_JSON
"""
import json
import sys


def rows(path):
    with open(path) as f:
        return json.load(f)['rows']


def key(row):
    c = row['case']
    return '%s %s qp %s' % (c['clip'], c['shortName'], c['rateValue'])


def measures(row):
    q = row['quality'] or {}
    return (row['encode']['bitrateKbps'], (q.get('psnr') or {}).get('y'),
            (q.get('ssim') or {}).get('y'))


def main():
    with open(sys.argv[1]) as f:
        results = {r['command']: r for r in json.load(f)['results']}
    serial, jobs = results['serial'], results['jobs0']
    print('wall time: serial %.2f s (+- %.2f), -jobs 0 %.2f s (+- %.2f): ratio %.2f'
          % (serial['mean'], serial['stddev'], jobs['mean'], jobs['stddev'],
             serial['mean'] / jobs['mean']))
    default, parallel, same = rows(sys.argv[2]), rows(sys.argv[3]), rows(sys.argv[4])
    for name, reference in (('serial, encoders\' default threads', default),
                            ('serial, one thread per encoder', same)):
        equal = sum(measures(a) == measures(b) for a, b in zip(reference, parallel))
        print('identical bitrate, PSNR and SSIM (%s): %d of %d rows'
              % (name, equal, len(parallel)))
        for a, b in zip(reference, parallel):
            if measures(a) != measures(b):
                print('  differs: %s: %s against %s' % (key(b), measures(a), measures(b)))
    print('%-34s %12s %12s %12s %8s' % ('row', 'cpuFps ser.', 'ser. 1 thr.', '-jobs 0',
                                        'vs 1 thr.'))
    worst = 0.0
    for a, s, b in zip(default, same, parallel):
        ratio = b['encode']['cpuFps'] / s['encode']['cpuFps']
        worst = max(worst, abs(ratio - 1))
        print('%-34s %12.2f %12.2f %12.2f %+7.1f%%'
              % (key(b), a['encode']['cpuFps'], s['encode']['cpuFps'], b['encode']['cpuFps'],
                 (ratio - 1) * 100))
    print('largest cpuFps difference against the serial run with the same threads: %.1f%%'
          % (worst * 100))


if __name__ == '__main__':
    main()
