#!/usr/bin/env python3
"""zrharness -compare on a 1080p noise clip encoded by x264 at QP 22, where SSIM is near 1 and a
plane total kept in single precision came out 2.5e-4 too high: the table's SSIM, the sidecar's
per-plane and global SSIM and the per-frame SSIM equal an independent double-precision computation
of the same definition (quality/testing/ssim_reference.py, numpy) to 1e-6.

Usage: ssim_exact_e2e_test.py --bin BUILD/bin --ssim-reference PATH
"""
import argparse
import os
import subprocess
import sys

import e2e_support

try:
    import numpy  # noqa: F401  (the reference needs it)
except ImportError:  # the interpreter CMake found may lack it; Debian's has python3-numpy
    e2e_support.rerun_with_system_python()
    raise

W, H, FRAMES = 1920, 1080, 3
CLIP = 'noise_1920x1080.yuv'
# Uniform noise in every plane: the hardest content for x264, so at QP 22 every window keeps an
# SSIM near 1 and the total of 128,851 luma windows passes what single precision holds exactly.
NOISE = "nullsrc=s=1920x1080:r=25,geq=lum='random(1)*255':cb='random(2)*255':cr='random(3)*255'"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', required=True)
    parser.add_argument('--ssim-reference', required=True)
    args = parser.parse_args()
    harness = os.path.join(os.path.abspath(args.bin), 'zrharness')
    check = e2e_support.Checks()

    with e2e_support.RunFolder('zr_ssim_exact_') as folder:
        work = folder.work
        e2e_support.make_clip(os.path.join(work, CLIP), NOISE, FRAMES, 'yuv420p')
        folder.write_xml('n.xml', [
            '  <test yuvfile="%s" encodetype="100" width="%d" height="%d" fps="25" '
            'frameCount="%d" rc_mode="0" optstring="preset=veryfast threads=4">\n'
            '    <QPISlice value="22"/>\n  </test>\n' % (CLIP, W, H, FRAMES)])
        folder.run(harness, '-compare', '-keep-decode', tails=(2000, 2000))

        ref = subprocess.run([sys.executable, args.ssim_reference, str(W), str(H),
                              os.path.join(work, CLIP), os.path.join(work, CLIP + 'decode.yuv')],
                             capture_output=True, text=True, check=True).stdout.splitlines()
        per_frame = [[float(v) for v in line.split()] for line in ref[:-1]]
        mean = [float(v) for v in ref[-1].split()[1:]]
        print('reference: mean SSIM Y %.9f U %.9f V %.9f global %.9f' % tuple(mean))
        check(len(per_frame) == FRAMES, '%d frames in the reference' % len(per_frame))
        # Near 1, where single precision went wrong: 0.999 < SSIM < 0.9999.
        check(0.999 < mean[0] < 0.9999, 'luma SSIM %.9f is near 1' % mean[0])

        # The table: its header, the blank line the format has after it, the row.
        table = [line for line in folder.table('n.xml') if line]
        check(len(table) == 1, '%d rows in the table' % len(table))
        row = [field.strip() for field in table[0].split(',')]
        check(abs(float(row[6]) - mean[0]) <= 1e-6,
              'table SSIM %s against %.9f' % (row[6], mean[0]))

        sidecar = folder.sidecar('n.xml')
        check(len(sidecar) == 1 and sidecar[0]['status'] == 'ok', 'one measured row')
        ssim = sidecar[0]['quality']['ssim']
        for name, want in zip(('y', 'u', 'v', 'global'), mean):
            check(abs(ssim[name] - want) <= 1e-6,
                  'sidecar ssim.%s %.9f against %.9f' % (name, ssim[name], want))

        header, frames = folder.frames('n.xml')
        check(len(frames) == FRAMES, '%d frames in the per-frame file' % len(frames))
        for f, (values, want) in enumerate(zip(frames, per_frame)):
            for p, name in enumerate(('ssim_y', 'ssim_u', 'ssim_v')):
                got = float(values[header.index(name)])
                check(abs(got - want[p]) <= 1e-6,
                      'frame %d %s %.6f against %.9f' % (f, name, got, want[p]))
    return check.status('ok')


if __name__ == '__main__':
    sys.exit(main())
