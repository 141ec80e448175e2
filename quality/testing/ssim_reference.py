#!/usr/bin/env python3
"""An independent SSIM of raw planar frames, the harness's block-sum definition in double precision.

Usage: ssim_reference.py WIDTH HEIGHT SOURCE DECODED [PIXFMT]
SOURCE and DECODED hold raw frames back to back (yuv420p by default; yuv420p10le and yuv420p12le
take two-byte samples); prints one line per frame pair of the common leading frames: the SSIM of
Y, U and V with 17 significant digits, then a last line "mean Y U V GLOBAL" with the means over the
frames and (4 Y + U + V) / 6.

The definition: each plane's width rounded down to a multiple of 8 and its height to whole rows of
4x4 blocks; 8x8 windows stepped by 4 samples (every 2x2 group of blocks); per window, with sums
S1, S2 (source, decoded), SS (squares of both) and S12 (products) of its 64 sample pairs,
  SSIM = (2 S1 S2 + C1)(2 (64 S12 - S1 S2) + C2) / ((S1^2 + S2^2 + C1)(64 SS - S1^2 - S2^2 + C2)),
C1 = round((0.01 L)^2 64), C2 = round((0.03 L)^2 64 63), L = 2^B - 1; the plane's SSIM is the mean
over its windows. Everything after the integer sums is double precision: no single-precision
rounding anywhere, so this is the value the harness's measurement approximates.
"""
import sys

import numpy as np

FORMATS = {'yuv420p': (8, 1), 'yuv420p10le': (10, 2), 'yuv420p12le': (12, 2)}


def plane_ssim(a, b, depth):
    h, w = a.shape
    w4, h4 = (w // 8) * 2, h // 4
    if w4 < 2 or h4 < 2:
        return float('nan')
    a = a[:4 * h4, :4 * w4].astype(np.int64)
    b = b[:4 * h4, :4 * w4].astype(np.int64)

    def blocks(x):
        return x.reshape(h4, 4, w4, 4).sum(axis=(1, 3))

    def windows(x):
        return x[:-1, :-1] + x[1:, :-1] + x[:-1, 1:] + x[1:, 1:]

    s1, s2 = windows(blocks(a)), windows(blocks(b))
    ss, s12 = windows(blocks(a * a + b * b)), windows(blocks(a * b))
    peak = (1 << depth) - 1
    c1 = float(round((0.01 * peak) ** 2 * 64))
    c2 = float(round((0.03 * peak) ** 2 * 64 * 63))
    s1, s2, ss, s12 = (x.astype(np.float64) for x in (s1, s2, ss, s12))
    vars_ = 64 * ss - s1 * s1 - s2 * s2
    covar = 64 * s12 - s1 * s2
    value = ((2 * s1 * s2 + c1) * (2 * covar + c2)) / ((s1 * s1 + s2 * s2 + c1) * (vars_ + c2))
    return float(np.mean(value, dtype=np.float64))


def frames(path, width, height, depth, size):
    dtype = np.uint8 if size == 1 else np.dtype('<u2')
    data = np.fromfile(path, dtype=dtype)
    luma, chroma = width * height, (width // 2) * (height // 2)
    per_frame = luma + 2 * chroma
    mask = (1 << depth) - 1
    for at in range(0, len(data) - per_frame + 1, per_frame):
        frame = data[at:at + per_frame] & mask
        yield (frame[:luma].reshape(height, width),
               frame[luma:luma + chroma].reshape(height // 2, width // 2),
               frame[luma + chroma:].reshape(height // 2, width // 2))


def main():
    width, height = int(sys.argv[1]), int(sys.argv[2])
    depth, size = FORMATS[sys.argv[5] if len(sys.argv) > 5 else 'yuv420p']
    sums = [0.0, 0.0, 0.0]
    count = 0
    for src, dec in zip(frames(sys.argv[3], width, height, depth, size),
                        frames(sys.argv[4], width, height, depth, size)):
        values = [plane_ssim(src[p], dec[p], depth) for p in range(3)]
        print(' '.join('%.17g' % v for v in values))
        sums = [s + v for s, v in zip(sums, values)]
        count += 1
    if count == 0:
        sys.exit('no frame pair')
    means = [s / count for s in sums]
    print('mean ' + ' '.join('%.17g' % v for v in means + [(4 * means[0] + means[1] + means[2]) / 6]))


if __name__ == '__main__':
    main()
