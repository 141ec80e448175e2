#!/usr/bin/env python3
"""zrharness -compare on clips beyond 8-bit 4:2:0 raw, made with ffmpeg: a 10-bit 4:2:0 Y4M clip
at 30000/1001 whose description gives no width, height or fps, encoded by x265 and by SVT-AV1 at
four QPs each; raw
4:2:2 and 4:4:4 clips at 8 and 10 bits (pixfmt) with x264 and x265; a Y4M 4:2:2 clip; and a
format the encoder does not take. Every measured PSNR is checked against one computed here with
numpy from the source and the decode file (peak 2^B - 1, mean of the per-frame values), each
row's crops (an 8-bit RGB PNG of each region, the region's luma error as numpy finds it), the
bitrate against the packet bytes at the clip's exact rate.

Usage: formats_e2e_test.py --bin BUILD/bin
"""
import argparse
import base64
import os
import shutil
import sys

import e2e_support

try:
    import numpy as np
except ImportError:  # the interpreter CMake found may lack it; Debian's has python3-numpy
    e2e_support.rerun_with_system_python()
    raise

# 64 lines at least: SVT-AV1 refuses smaller pictures.
W, H = 64, 64
FORMATS = {  # name: (bit depth, chroma shift x, chroma shift y)
    'yuv420p': (8, 1, 1), 'yuv422p': (8, 1, 0), 'yuv444p': (8, 0, 0),
    'yuv420p10le': (10, 1, 1), 'yuv422p10le': (10, 1, 0), 'yuv444p10le': (10, 0, 0),
    'yuv420p12le': (12, 1, 1),
}


def ffmpeg_clip(path, pixfmt, frames, rate, container):
    e2e_support.make_clip(path, 'testsrc2=size=%dx%d:rate=%s' % (W, H, rate), frames, pixfmt,
                          y4m=container == 'y4m')


def planes(frame, pixfmt):
    depth, sx, sy = FORMATS[pixfmt]
    cw, ch = -(-W >> sx), -(-H >> sy)
    sizes = [W * H, cw * ch, cw * ch]
    out, at = [], 0
    for size in sizes:
        out.append(frame[at:at + size].astype(np.float64))
        at += size
    return out


def frames_of(path, pixfmt, y4m):
    depth, sx, sy = FORMATS[pixfmt]
    samples = W * H + 2 * (-(-W >> sx)) * (-(-H >> sy))
    dtype = np.dtype('<u2') if depth > 8 else np.dtype('u1')
    data = open(path, 'rb').read()
    frames = []
    if y4m:
        at = data.index(b'\n') + 1
        while at < len(data):
            at = data.index(b'\n', at) + 1
            frames.append(np.frombuffer(data, dtype, samples, at))
            at += samples * dtype.itemsize
    else:
        for at in range(0, len(data) - samples * dtype.itemsize + 1, samples * dtype.itemsize):
            frames.append(np.frombuffer(data, dtype, samples, at))
    return frames


def reference_psnr(source, decoded, pixfmt, y4m):
    """Mean over the frames of 10 log10(peak^2 N / SSE), per plane."""
    peak = (1 << FORMATS[pixfmt][0]) - 1
    src = frames_of(source, pixfmt, y4m)
    dec = frames_of(decoded, pixfmt, False)
    assert len(src) == len(dec), (source, len(src), len(dec))
    means = []
    for plane in range(3):
        values = []
        for a, b in zip(src, dec):
            pa, pb = planes(a, pixfmt)[plane], planes(b, pixfmt)[plane]
            sse = ((pa - pb) ** 2).sum()
            values.append(10 * np.log10(peak * peak * pa.size / sse))
        means.append(float(np.mean(values)))
    return means


def crop_lines(path):
    """The crops file's lines by row number: (frame, x, y, width, height, sse, source png)."""
    lines = open(path).read().splitlines()
    assert lines[0] == 'zrharness-crops 1', lines[0]
    crops = {}
    for line in lines[1:]:
        fields = line.split(' ')
        if fields[1] == '-':
            crops.setdefault(int(fields[0]), [])
            continue
        crops.setdefault(int(fields[0]), []).append(
            tuple(int(v) for v in fields[1:7]) + (base64.b64decode(fields[7]),))
    return crops


def check_crops(check, what, crops, source, decoded, pixfmt, y4m):
    """Every crop of a row: an 8-bit RGB PNG of its size, and the luma error of its region the
    error numpy finds there at the clip's depth."""
    check(len(crops) > 0, '%s kept crops' % what)
    src = frames_of(source, pixfmt, y4m)
    dec = frames_of(decoded, pixfmt, False)
    for frame, x, y, width, height, sse, png in crops:
        a = planes(src[frame], pixfmt)[0].reshape(H, W)[y:y + height, x:x + width]
        b = planes(dec[frame], pixfmt)[0].reshape(H, W)[y:y + height, x:x + width]
        check(int(((a - b) ** 2).sum()) == sse, '%s frame %d (%d, %d): SSE %d, numpy %d'
              % (what, frame, x, y, sse, int(((a - b) ** 2).sum())))
        # IHDR: width, height, bit depth 8, colour type 2 (RGB).
        check(png[:8] == b'\x89PNG\r\n\x1a\n' and
              int.from_bytes(png[16:20], 'big') == width and
              int.from_bytes(png[20:24], 'big') == height and png[24] == 8 and png[25] == 2,
              '%s frame %d: an 8-bit RGB PNG of %dx%d' % (what, frame, width, height))


def test_element(yuv, encoder, qps, frames, extra=''):
    return ('  <test yuvfile="%s" encodetype="%d" frameCount="%d" rc_mode="0" %s>\n'
            '    <QPISlice value="%s"/>\n  </test>\n' % (yuv, encoder, frames, extra, qps))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', required=True)
    args = parser.parse_args()
    harness = os.path.join(os.path.abspath(args.bin), 'zrharness')
    check = e2e_support.Checks()

    with e2e_support.RunFolder('zr_formats_') as folder:
        work = folder.work
        # One copy of the clip per QP, so each row's decode file stays for the check.
        ffmpeg_clip(os.path.join(work, 'c10.y4m'), 'yuv420p10le', 6, '30000/1001', 'y4m')
        qps = ['22', '27', '32', '37']
        ten_bit = [(encoder, qp) for encoder in (101, 200) for qp in qps]  # x265, SVT-AV1
        for encoder, qp in ten_bit:
            shutil.copy(os.path.join(work, 'c10.y4m'),
                        os.path.join(work, 'c10_%d_%s.y4m' % (encoder, qp)))
        folder.write_xml('y4m10.xml', [test_element('c10_%d_%s.y4m' % (encoder, qp), encoder, qp, 6)
                                       for encoder, qp in ten_bit])
        # Raw clips by pixfmt at 25 fps, a Y4M 4:2:2 clip, and 12 bits, which x264 does not take.
        raw = [('yuv444p', 100), ('yuv422p', 101), ('yuv422p10le', 100), ('yuv444p10le', 101),
               ('yuv444p', 101), ('yuv422p', 100), ('yuv422p10le', 101), ('yuv444p10le', 100)]
        tests = []
        for pixfmt, encoder in raw:
            name = '%s_%d.yuv' % (pixfmt, encoder)
            ffmpeg_clip(os.path.join(work, name), pixfmt, 4, '25', 'raw')
            tests.append(test_element(name, encoder, '30', 4,
                                      'width="%d" height="%d" fps="25" pixfmt="%s"'
                                      % (W, H, pixfmt)))
        ffmpeg_clip(os.path.join(work, 'c422.y4m'), 'yuv422p', 4, '25', 'y4m')
        tests.append(test_element('c422.y4m', 100, '30', 4))
        ffmpeg_clip(os.path.join(work, 'c12.yuv'), 'yuv420p12le', 4, '25', 'raw')
        tests.append(test_element('c12.yuv', 100, '30', 4,
                                  'width="%d" height="%d" fps="25" pixfmt="yuv420p12le"' % (W, H)))
        folder.write_xml('formats.xml', tests)

        run = folder.run(harness, '-compare')

        # The 10-bit Y4M clip: four measured rows, PSNR as numpy gives it, bitrate at 30000/1001.
        sidecar = folder.sidecar('y4m10.xml')
        rows = [line.split(', ') for line in folder.table('y4m10.xml')]
        check(len(rows) == len(ten_bit) and len(sidecar) == len(ten_bit),
              'y4m10: %d rows (%d, %d)' % (len(ten_bit), len(rows), len(sidecar)))
        for (encoder, qp), row, record in zip(ten_bit, rows, sidecar):
            qp = '%s (encoder %d)' % (row[7], encoder)
            clip = os.path.join(work, 'c10_%d_%s.y4m' % (encoder, row[7]))
            check(record['status'] == 'ok', 'y4m10 QP %s measured: %s' % (qp, record['reason']))
            check(row[1:3] == [str(W), str(H)], 'y4m10 QP %s size from the header: %s'
                  % (qp, row[1:3]))
            encode = record['encode']
            check(encode.get('pixfmt') == 'yuv420p10le' and encode.get('bitDepth') == 10 and
                  encode.get('fpsNum') == 30000 and encode.get('fpsDen') == 1001,
                  'y4m10 QP %s sidecar format and rate: %s' % (qp, encode))
            expected = reference_psnr(clip, clip + 'decode.yuv', 'yuv420p10le', True)
            check(row[5] == '%.6f' % expected[0], 'y4m10 QP %s PSNR %s, numpy %.6f'
                  % (qp, row[5], expected[0]))
            for plane, key in enumerate('yuv'):
                got = record['quality']['psnr'][key]
                check(abs(got - expected[plane]) < 1e-9, 'y4m10 QP %s PSNR %s %r, numpy %r'
                      % (qp, key, got, expected[plane]))
            bitrate = encode['bytes'] * 8.0 / 1000.0 / encode['packetsEncoded'] * 30000 / 1001
            check(row[8] == '%f' % bitrate, 'y4m10 QP %s bitrate %s, expected %f at 30000/1001'
                  % (qp, row[8], bitrate))
        # Crops of every 10-bit Y4M row, of the samples as numpy reads them.
        crops = crop_lines(folder.result_file('y4m10.xml.crops'))
        for encoder, qp in ten_bit:
            clip = os.path.join(work, 'c10_%d_%s.y4m' % (encoder, qp))
            number = ten_bit.index((encoder, qp)) + 1
            check_crops(check, 'y4m10 row %d' % number, crops.get(number, []), clip,
                        clip + 'decode.yuv', 'yuv420p10le', True)
        check([row[7] for row in rows] == qps * 2, 'y4m10 rows at QPs %s' % qps)
        codecs = [row[9].split(',')[0] for row in rows]
        check(codecs == ['TK265'] * 4 + ['SVTAV1'] * 4,
              'y4m10 rows of x265 then SVT-AV1: %s' % codecs)
        check('-pix_fmt yuv420p10le' in run.stdout, 'the decoder is asked for yuv420p10le')

        # Raw 4:2:2 and 4:4:4 at 8 and 10 bits, and the Y4M 4:2:2 clip: each plane as numpy has it.
        sidecar = folder.sidecar('formats.xml')
        rows = [line.split(', ') for line in folder.table('formats.xml')]
        check(len(rows) == len(raw) + 2, 'formats: %d rows' % len(rows))
        cases = [('%s_%d.yuv' % c, c[0], False) for c in raw] + [('c422.y4m', 'yuv422p', True)]
        crops = crop_lines(folder.result_file('formats.xml.crops'))
        for (name, pixfmt, y4m), row, record in zip(cases, rows, sidecar):
            check(record['status'] == 'ok', '%s measured: %s' % (name, record['reason']))
            if record['status'] != 'ok':
                continue
            # Every row's decode file is its own (one row per clip).
            expected = reference_psnr(os.path.join(work, name),
                                      os.path.join(work, name + 'decode.yuv'), pixfmt, y4m)
            check(row[5] == '%.6f' % expected[0], '%s PSNR Y %s, numpy %.6f'
                  % (name, row[5], expected[0]))
            got = record['quality']['psnr']
            for plane, key in enumerate('yuv'):
                check(abs(got[key] - expected[plane]) < 1e-9, '%s PSNR %s %r, numpy %r'
                      % (name, key, got[key], expected[plane]))
            check_crops(check, name, crops.get(record['row'], []), os.path.join(work, name),
                        os.path.join(work, name + 'decode.yuv'), pixfmt, y4m)
        refused = sidecar[-1]
        check(refused['status'] != 'ok', 'yuv420p12le with x264 fails its row')
        check('takes no yuv420p12le input; it takes' in refused['reason'] and
              'yuv420p10le' in refused['reason'],
              'the refusal names the formats x264 takes: ' + refused['reason'])
    return check.status()


if __name__ == '__main__':
    sys.exit(main())
