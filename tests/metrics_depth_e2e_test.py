#!/usr/bin/env python3
"""zrharness -compare -metrics all on a 10-bit 4:2:0 Y4M clip at 60000/1001 and on its 8-bit
twin, both encoded by x265 (one row each, so each decode file stays): every extra metric is
measured at the clip's bit depth, in the sidecar and per frame; MS-SSIM per frame equals the
independent numpy/scipy implementation (L = 2^B - 1) to 1e-6.

Usage: metrics_depth_e2e_test.py --bin BUILD/bin --ms-ssim-reference PATH
"""
import argparse
import math
import os
import subprocess
import sys

import e2e_support

try:
    import numpy as np  # noqa: F401  (the reference needs it)
except ImportError:  # the interpreter CMake found may lack it; Debian's has python3-numpy
    e2e_support.rerun_with_system_python()
    raise

# MS-SSIM needs 176 samples a side for its five scales.
W, H, FRAMES = 192, 176, 4
CLIPS = [('c10.y4m', 'yuv420p10le', 10), ('c8.y4m', 'yuv420p', 8)]


def luma_planes(path, depth):
    """The luma planes of a Y4M clip or of a raw 4:2:0 decode file, as bytes back to back."""
    size = (2 if depth > 8 else 1) * W * H * 3 // 2
    data = open(path, 'rb').read()
    out = b''
    if path.endswith('.y4m'):
        at = data.index(b'\n') + 1
        while at < len(data):
            at = data.index(b'\n', at) + 1
            out += data[at:at + size * 2 // 3]
            at += size
    else:
        for at in range(0, len(data) - size + 1, size):
            out += data[at:at + size * 2 // 3]
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', required=True)
    parser.add_argument('--ms-ssim-reference', required=True)
    args = parser.parse_args()
    harness = os.path.join(os.path.abspath(args.bin), 'zrharness')
    check = e2e_support.Checks()

    with e2e_support.RunFolder('zr_metrics_depth_') as folder:
        work, root = folder.work, folder.root
        tests = []
        for name, pixfmt, _ in CLIPS:
            e2e_support.make_clip(os.path.join(work, name),
                                  'testsrc2=size=%dx%d:rate=60000/1001' % (W, H), FRAMES, pixfmt,
                                  y4m=True)
            tests.append('  <test yuvfile="%s" encodetype="101" frameCount="%d" rc_mode="0">\n'
                         '    <QPISlice value="32"/>\n  </test>\n' % (name, FRAMES))
        folder.write_xml('m.xml', tests)

        run = folder.run(harness, '-compare', '-metrics', 'all')
        check('left unmeasured' not in run.stdout, 'no clip has its extra metrics left out')

        sidecar = folder.sidecar('m.xml')
        header, frames = folder.frames('m.xml')
        check(len(sidecar) == len(CLIPS), '%d rows in the sidecar' % len(sidecar))
        for (name, pixfmt, depth), record in zip(CLIPS, sidecar):
            check(record['status'] == 'ok', '%s measured: %s' % (name, record['reason']))
            if record['status'] != 'ok':
                continue
            q = record['quality']
            check(record['encode'].get('bitDepth') == depth, '%s at %d bits' % (name, depth))
            finite = [q['msSsim'], q['msSsimDb'], q['ciede2000']] + \
                [q['xpsnr'][k] for k in ('y', 'u', 'v', 'combined')]
            check(all(isinstance(v, float) and math.isfinite(v) for v in finite),
                  '%s: every extra metric measured: %r' % (name, finite))
            check(0.5 < q['msSsim'] <= 1 and q['xpsnr']['y'] > 20 and 0 < q['ciede2000'] < 10,
                  '%s: plausible values %r' % (name, finite))
            mine = [f for f in frames if f[0] == str(record['row'])]
            check(len(mine) == FRAMES, '%s: %d per-frame lines' % (name, len(mine)))
            column = {key: header.index(key) for key in
                      ('ms_ssim', 'xpsnr_y', 'xpsnr_u', 'xpsnr_v', 'xpsnr', 'ciede2000')}
            check(all(f[i] != '' for f in mine for i in column.values()),
                  '%s: no extra metric empty per frame' % name)

            # MS-SSIM per frame against numpy/scipy at the clip's own bit depth.
            source = os.path.join(work, name)
            with open(os.path.join(root, 'a.y'), 'wb') as f:
                f.write(luma_planes(source, depth))
            with open(os.path.join(root, 'b.y'), 'wb') as f:
                f.write(luma_planes(source + 'decode.yuv', depth))
            ref = subprocess.run([sys.executable, args.ms_ssim_reference, str(W), str(H),
                                  os.path.join(root, 'a.y'), os.path.join(root, 'b.y'),
                                  str(depth)], capture_output=True, text=True, check=True)
            want = [float(v) for v in ref.stdout.split()]
            got = [float(f[column['ms_ssim']]) for f in mine]
            # The file gives six decimals: 1e-6 and half of its last digit.
            check(len(want) == len(got) and
                  all(abs(a - b) < 1.5e-6 for a, b in zip(want, got)),
                  '%s: MS-SSIM per frame %r, numpy %r' % (name, got, want))
            check(len(got) > 0 and abs(q['msSsim'] - sum(want) / len(want)) < 1e-6,
                  '%s: MS-SSIM %r, the mean of numpy\'s frames' % (name, q['msSsim']))
        if len(sidecar) == 2 and all(r['status'] == 'ok' for r in sidecar):
            # The same pictures at 8 and 10 bits: close, but each measured at its own depth.
            ten, eight = sidecar[0]['quality'], sidecar[1]['quality']
            check(abs(ten['ciede2000'] - eight['ciede2000']) < 0.5,
                  'CIEDE2000 at 10 bits near 8 bits: %r %r' % (ten['ciede2000'],
                                                               eight['ciede2000']))
    return check.status()


if __name__ == '__main__':
    sys.exit(main())
