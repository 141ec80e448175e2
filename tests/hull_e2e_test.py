#!/usr/bin/env python3
"""zrreport -hull against a plain numpy/scipy computation: random (bitrate, PSNR) points of three
configurations on two clips, written as a result table; the hull zrreport lists for each curve
must be exactly the upper part of scipy.spatial.ConvexHull of the points in (bitrate, PSNR),
cut at the best quality, and each hull BD-rate must equal the one computed here with scipy's PCHIP
on the two hulls (ln rate over quality, integrated over the overlap). The ladder's choice is
checked against the hull as well.

Usage: hull_e2e_test.py --bin BUILD/bin
"""
import argparse
import math
import os
import random
import re
import subprocess
import sys
import tempfile

import e2e_support

try:
    import numpy as np
    from scipy.interpolate import PchipInterpolator
    from scipy.spatial import ConvexHull
except ImportError:  # the interpreter CMake found may lack them; Debian's has them
    e2e_support.rerun_with_system_python()
    raise

HEADER = ('FILE, WIDTH, HEIGHT, THREAD, FPS, PSNR, SSIM, QPISlice, BITRATE, '
          'CODEC,PRESET,OPTSTRING\n')
CONFIGS = [('X264', 'veryfast', 1.0), ('SVTAV1', '8', 0.8), ('X265', 'fast', 0.9)]
CLIPS = ['clips/a.yuv', 'clips/b.yuv']
TARGETS = [34.0, 38.0, 42.0, 60.0]


def scipy_upper_hull(points):
    """Indexes of the upper hull's vertices in rising rate, cut at the best quality."""
    xy = np.array(points, dtype=float)
    hull = ConvexHull(xy)
    upper = set()
    for simplex, equation in zip(hull.simplices, hull.equations):
        if equation[1] > 0:  # the outward normal points up: an upper facet
            upper.update(int(i) for i in simplex)
    chain = sorted(upper, key=lambda i: points[i][0])
    best = max(range(len(chain)), key=lambda k: points[chain[k]][1])
    return chain[:best + 1]


def bd_rate(anchor, test):
    """BD-rate in percent: PCHIP of ln rate over quality, exact integrals over the overlap."""
    def interpolant(points):
        ordered = sorted(points, key=lambda p: p[1])
        return (PchipInterpolator([q for _, q in ordered], [math.log(r) for r, _ in ordered]),
                ordered[0][1], ordered[-1][1])
    fa, alo, ahi = interpolant(anchor)
    ft, tlo, thi = interpolant(test)
    lo, hi = max(alo, tlo), min(ahi, thi)
    mean = (ft.integrate(lo, hi) - fa.integrate(lo, hi)) / (hi - lo)
    return (math.exp(mean) - 1) * 100


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', required=True)
    args = parser.parse_args()
    zrreport = os.path.join(args.bin, 'zrreport')
    rng = random.Random(38)
    points = {}  # (config, clip): [(rate, psnr)] in table order
    lines = {}  # table line: (config, clip, index)
    text = HEADER + '\n'
    line = 3
    for c, (codec, preset, factor) in enumerate(CONFIGS):
        for k, clip in enumerate(CLIPS):
            curve = []
            # Three "scales" of six QPs: a smaller size saturates lower but costs less, so each
            # scale's curve crosses the others' and some of its points lie under their hull.
            for scale, qmax in ((1.0, 46.0), (1.5, 43.0), (2.0, 40.0)):
                for qp in range(6):
                    rate = 100 * math.exp(0.6 * qp + rng.uniform(-0.1, 0.1)) * factor / scale
                    psnr = (qmax - 12 * math.sqrt(400 / scale ** 2 / (rate / factor)) +
                            rng.uniform(-0.15, 0.15) + k)
                    rate = round(rate, 6)
                    psnr = round(psnr, 6)
                    curve.append((rate, psnr))
                    lines[line] = (c, k, len(curve) - 1)
                    text += '%s, 640, 360, 0, 100.0, %.6f, 0.990000, %d, %.6f, %s,%s,preset=%s\n' % (
                        clip, psnr, 22 + qp, rate, codec, preset, preset)
                    line += 1
            points[(c, k)] = curve
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, 'hull.xml.csv'), 'w') as table:
            table.write(text)
        run = subprocess.run([zrreport, '-hull', folder, '-anchor', 'x264', '-ladder',
                              ','.join('%g' % t for t in TARGETS)],
                             capture_output=True, text=True, timeout=60)
        assert run.returncode == 0, run.stdout + run.stderr
        out = run.stdout
        assert os.path.getsize(os.path.join(folder, 'hull.html')) > 0

    failures = []
    # The hull sections: "CONFIG: N of M points on the hull", then one line per hull point.
    hulls = {}
    current = None
    section = out.split('\nHull BD-rate')[0]
    for text_line in section.splitlines():
        m = re.match(r'  (\S.*): (\d+) of (\d+) points on the hull', text_line)
        if m:
            current = []
            continue
        m = re.search(r'\[hull\.xml\.csv:(\d+)\]$', text_line)
        if m and current is not None:
            c, k, i = lines[int(m.group(1))]
            current.append(i)
            hulls[(c, k)] = current
    for key, curve in points.items():
        want = scipy_upper_hull(curve)
        got = hulls.get(key)
        if got != want:
            failures.append('hull of %s: zrreport %s, scipy %s' % (key, got, want))

    # BD-rates: "  CONFIG:" then "    CLIP ...: VALUE" lines under "psnr-y:".
    psnr_part = out.split('\npsnr-y:\n')[1].split('\npsnr-yuv:')[0].split('\nssim-db:')[0]
    for c in (1, 2):
        for k, clip in enumerate(CLIPS):
            m = re.search(r'%s.*?\n    %s 640x360: (-?\d+\.\d\d)' % (CONFIGS[c][0], re.escape(clip)),
                          psnr_part, re.S)
            if not m:
                failures.append('no psnr-y hull BD-rate of %s on %s' % (CONFIGS[c][0], clip))
                continue
            anchor = [points[(0, k)][i] for i in scipy_upper_hull(points[(0, k)])]
            test = [points[(c, k)][i] for i in scipy_upper_hull(points[(c, k)])]
            want = bd_rate(anchor, test)
            if abs(float(m.group(1)) - want) > 0.005 + 1e-9:
                failures.append('BD-rate of %s on %s: zrreport %s, scipy %.4f' %
                                (CONFIGS[c][0], clip, m.group(1), want))
    if 'ssim-db:' not in out:
        failures.append('no ssim-db hull BD-rates')

    # Ladder: each target's choice is the lowest-rate hull point at or above it.
    ladder = out.split('\nLadder (psnr-y)')[1]
    for c, (codec, _, _) in enumerate(CONFIGS):
        for k, clip in enumerate(CLIPS):
            block = re.search(r'  %s %s.*? on %s 640x360\n((?:    .*\n)+)' %
                              (codec, re.escape(CONFIGS[c][1]), re.escape(clip)), ladder)
            if not block:
                failures.append('no ladder of %s on %s' % (codec, clip))
                continue
            hull = [points[(c, k)][i] for i in scipy_upper_hull(points[(c, k)])]
            for target, step in zip(TARGETS, block.group(1).splitlines()):
                reach = [p for p in hull if p[1] >= target]
                if not reach:
                    ok = 'not reached' in step
                else:
                    m = re.search(r'\[hull\.xml\.csv:(\d+)\]', step)
                    ok = m is not None and points[(c, k)][lines[int(m.group(1))][2]] == reach[0]
                if not ok:
                    failures.append('ladder %s on %s at %g: %s' % (codec, clip, target, step))
    if failures:
        print(out)
        print('\n'.join(failures))
        return 1
    print('hull, hull BD-rate and ladder equal scipy\'s on %d curves' % len(points))
    return 0


if __name__ == '__main__':
    sys.exit(main())
