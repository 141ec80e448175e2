#!/usr/bin/env python3
"""zrharness -compare with a case's scales, against the same steps done by hand with ffmpeg.

A 1280x720 clip (testsrc2, 5 frames) is encoded by x264 at QP 32 at scales 1 and 2, and by a
second case at scale 2 on the same clip. By hand: ffmpeg scale=640:360:flags=lanczos, libx264
with the case's options, decode, scale=1280:720:flags=lanczos, then PSNR against the original
(numpy: the mean of the per-frame values, as the table holds; ffmpeg's psnr filter: the pooled
value, as the sidecar's psnrPooled holds). The harness's down-scaled clip must be the bytes
ffmpeg's scale filter gives, and the row's PSNR must equal the hand-made one to every printed
digit. The down-scaled clip is made once per batch (the second case reuses it), reused by the
next batch while the clip and it are unchanged, and made again once either changes. The row records its
scale and encoded size (sidecar, per-frame file; the table keeps the source's size), its
console line says the scale, and zrreport -hull reads the rows.

The worked sample (sample/configure/hull.xml on the sample's two clips, x264 and SVT-AV1 at three
scales and four QPs) must give zrreport -hull BD-rates for PSNR-Y and every other metric its rows
hold, hulls equal to scipy's on the same points, and a ladder.

Usage: hull_scale_e2e_test.py --bin BUILD/bin --sample sample/configure/hull.xml
"""
import argparse
import json
import os
import re
import subprocess
import sys

import e2e_support

try:
    import numpy as np
    from scipy.spatial import ConvexHull
except ImportError:  # the interpreter CMake found may lack it; Debian's has python3-numpy
    e2e_support.rerun_with_system_python()
    raise

W, H, FRAMES, QP = 1280, 720, 5, 32
CONFIG = '''<tests>
  <test yuvfile="clips/a.yuv" encodetype="100" width="1280" height="720" fps="30"
        frameCount="5" rc_mode="0" preset="veryfast" optstring="preset=veryfast threads=1"
        scales="1;2">
    <QPISlice value="32"/>
  </test>
  <test yuvfile="clips/a.yuv" encodetype="100" width="1280" height="720" fps="30"
        frameCount="5" rc_mode="0" preset="medium" optstring="preset=medium threads=1"
        scales="2">
    <QPISlice value="32"/>
  </test>
</tests>
'''


def ffmpeg(*args):
    subprocess.run(['ffmpeg', '-v', 'error', '-nostdin', '-y'] + list(args), check=True,
                   timeout=120)


def raw_input(width, height):
    return ['-f', 'rawvideo', '-pix_fmt', 'yuv420p', '-s', '%dx%d' % (width, height), '-r', '30']


def luma_psnr_mean(path_a, path_b):
    frame = W * H * 3 // 2
    a = np.fromfile(path_a, np.uint8).reshape(-1, frame)[:, :W * H].astype(np.float64)
    b = np.fromfile(path_b, np.uint8).reshape(-1, frame)[:, :W * H].astype(np.float64)
    mse = ((a - b) ** 2).mean(axis=1)
    return float(np.mean(10 * np.log10(255.0 ** 2 / mse)))


def scipy_upper_hull(points):
    """The upper hull's vertices in (bitrate, quality), in rising rate, cut at the best quality."""
    hull = ConvexHull(np.array(points, dtype=float))
    upper = set()
    for simplex, equation in zip(hull.simplices, hull.equations):
        if equation[1] > 0:
            upper.update(int(i) for i in simplex)
    chain = sorted(upper, key=lambda i: points[i][0])
    best = max(range(len(chain)), key=lambda k: points[chain[k]][1])
    return chain[:best + 1]


def check_sample(harness, zrreport, sample, check):
    """The worked sample: hull BD-rates of every metric measured, hulls as scipy's, a ladder."""
    with e2e_support.RunFolder('zr_hull_sample_', folders=('clips',)) as folder:
        work = folder.work
        with open(sample) as f, open(folder.path('configure', 'hull.xml'), 'w') as g:
            g.write(f.read())
        for source in ('testsrc2', 'mandelbrot'):
            ffmpeg('-f', 'lavfi', '-i', '%s=size=352x288:rate=30' % source, '-frames:v', '60',
                   '-pix_fmt', 'yuv420p', '-f', 'rawvideo',
                   os.path.join(work, 'clips', '%s_352x288.yuv' % source))
        run = folder.run(harness, '-compare', '-jobs', '4', stdin=subprocess.DEVNULL)
        made = re.findall(r'^scaled clip .* made from ', run.stdout, re.M)
        if len(made) != 4:
            check.fail('sample: %d scaled clips made, not 4' % len(made))
        result = folder.result
        report = subprocess.run([zrreport, '-hull', result, '-anchor', 'X264 veryfast', '-ladder',
                                 '30,34,38,42'], capture_output=True, text=True, timeout=60)
        out = report.stdout
        if report.returncode != 0:
            check.fail('sample: zrreport -hull failed:\n' + out + report.stderr)
            return
        with open(os.path.join(result, 'hull.xml.json')) as f:
            rows = json.load(f)['rows']
        if not all(r['status'] == 'ok' for r in rows) or len(rows) != 48:
            check.fail('sample: %d rows, not 48 well ones' % len(rows))
        bd = out.split('\nHull BD-rate')[1].split('\nLadder')[0]
        # One section per metric ("psnr-y:" at the line start), each a number per clip.
        sections = dict(re.findall(r'^(\S+):\n((?:  .*\n)+)', bd + '\n', re.M))
        for metric in ('psnr-y', 'psnr-yuv', 'ssim-db', 'ms-ssim-db'):
            values = re.findall(r'60 frames: (-?\d+\.\d\d)$', sections.get(metric, ''), re.M)
            if len(values) != 2:
                check.fail('sample: %s has not a hull BD-rate per clip:\n%s' % (metric, bd))
        if 'not measured' in bd:
            check.fail('sample: a metric the rows hold is said not measured:\n' + bd)
        # The hulls as scipy's, from the sidecar's points.
        points = {}
        # Row N of the sidecar is its line N + 1 (the first line opens the document).
        for r in rows:
            key = (r['case']['clip'], r['case']['shortName'])
            points.setdefault(key, []).append(
                (r['encode']['bitrateKbps'], r['quality']['psnr']['y'], r['row'] + 1))
        section = out.split('\nHull BD-rate')[0]
        for (clip, codec), curve in points.items():
            want = [curve[i][2] for i in scipy_upper_hull([(p[0], p[1]) for p in curve])]
            block = re.search(re.escape(clip) + r' 352x288, 60 frames\n(?:  .*\n|    .*\n)*?  ' +
                              codec + r' [^\n]*points on the hull[^\n]*\n((?:    .*\n)+)',
                              section + '\n')
            got = [int(n) for n in re.findall(r'\[hull\.xml\.json:(\d+)\]',
                                              block.group(1))] if block else None
            if got != want:
                check.fail('sample hull of %s on %s: zrreport %s, scipy %s' %
                                (codec, clip, got, want))
        ladder = out.split('\nLadder (psnr-y)')
        if len(ladder) < 2 or len(re.findall(r'^    (30|34|38|42)\.0000: ', ladder[1], re.M)) != 16:
            check.fail('sample: the ladder has not 4 targets for each of 4 curves:\n' + out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', required=True)
    parser.add_argument('--sample', required=True)
    args = parser.parse_args()
    harness = os.path.join(args.bin, 'zrharness')
    zrreport = os.path.join(args.bin, 'zrreport')
    check = e2e_support.Checks()

    with e2e_support.RunFolder('zr_hull_scale_', folders=('clips',)) as folder:
        work, root = folder.work, folder.root
        with open(folder.path('configure', 'hull.xml'), 'w') as f:
            f.write(CONFIG)
        clip = os.path.join(work, 'clips', 'a.yuv')
        ffmpeg('-f', 'lavfi', '-i', 'testsrc2=size=%dx%d:rate=30' % (W, H), '-frames:v',
               str(FRAMES), '-pix_fmt', 'yuv420p', '-f', 'rawvideo', clip)
        scaled = clip + '.640x360.lanczos.yuv'

        def run_batch():
            return folder.run(harness, '-compare', timeout=300, stdin=subprocess.DEVNULL).stdout

        out = run_batch()
        made = re.findall(r'^scaled clip .*640x360\.lanczos\.yuv made from clips/a\.yuv '
                          r'\(1280x720 to 640x360, Lanczos\)$', out, re.M)
        check(len(made) == 1 and not re.search(r'^scaled clip .* reused: ', out, re.M),
              'first batch: the scaled clip is made once, not %d times:\n%s' % (len(made), out))
        check(out.count(', scale 2 (640x360)\n') == 2, 'the scale-2 rows\' lines say the scale')

        table = [line for line in folder.table('hull.xml') if line]
        check(len(table) == 3, 'three rows: %s' % table)
        check(all(', 1280, 720, ' in line for line in table), 'the table keeps the source size')
        with open(folder.result_file('hull.xml.json')) as f:
            rows = json.load(f)['rows']
        scales = [(r['case']['scale'], r['case']['encodedWidth'], r['case']['encodedHeight'])
                  for r in rows]
        check(scales == [(1, 0, 0), (2, 640, 360), (2, 640, 360)], 'sidecar scales %s' % scales)
        with open(folder.result_file('hull.xml.frames.csv')) as f:
            frames = f.read().splitlines()
        check(frames[0].endswith(',scale,encodedWidth,encodedHeight'), 'per-frame header')
        check(sum(line.endswith(',2,640,360') for line in frames) == 2 * FRAMES,
              'per-frame lines of the scale-2 rows')

        # The same steps by hand.
        down = os.path.join(root, 'down.yuv')
        ffmpeg(*raw_input(W, H), '-i', clip, '-vf', 'scale=640:360:flags=lanczos', '-f',
               'rawvideo', down)
        with open(down, 'rb') as a, open(scaled, 'rb') as b:
            check(a.read() == b.read(), 'the down-scaled clip is the bytes ffmpeg\'s scale gives')
        stream = os.path.join(root, 'hand.h264')
        ffmpeg(*raw_input(640, 360), '-i', down, '-c:v', 'libx264', '-preset', 'veryfast', '-qp',
               str(QP), '-threads', '1', stream)
        up = os.path.join(root, 'up.yuv')
        ffmpeg('-i', stream, '-vf', 'scale=%d:%d:flags=lanczos' % (W, H), '-f', 'rawvideo',
               '-pix_fmt', 'yuv420p', up)
        want = '%.6f' % luma_psnr_mean(up, clip)
        got = table[1].split(', ')[5]
        check(got == want, 'PSNR-Y of the scale-2 row: harness %s, by hand %s' % (got, want))
        psnr = subprocess.run(['ffmpeg', '-hide_banner', '-nostdin'] + raw_input(W, H) +
                              ['-i', up] + raw_input(W, H) +
                              ['-i', clip, '-lavfi', 'psnr', '-f', 'null', '-'],
                              capture_output=True, text=True, timeout=120).stderr
        pooled = re.search(r'PSNR y:(\d+\.\d+)', psnr).group(1)
        got = '%.6f' % rows[1]['quality']['psnrPooled']['y']
        check(got == pooled, 'pooled PSNR-Y: harness %s, ffmpeg psnr %s' % (got, pooled))

        # The next batch reuses the clip; a changed clip makes it again.
        made_at = os.stat(scaled).st_mtime_ns
        out = run_batch()
        check('scaled clip clips/a.yuv.640x360.lanczos.yuv reused: clips/a.yuv unchanged' in out
              and ' made from ' not in out, 'second batch reuses the clip:\n' + out)
        check(os.stat(scaled).st_mtime_ns == made_at, 'a reused clip is not written')
        # The row keys are the same whether the clip was made or reused: every row is taken from
        # the result cache.
        check(len(re.findall(r'^row \d+ of hull\.xml reused from the result cache', out, re.M)) == 3,
              'second batch reuses the three rows from the result cache:\n' + out)
        # A down-scaled clip cut short is made again, never encoded as it is.
        with open(scaled, 'r+b') as f:
            f.truncate(os.path.getsize(scaled) - 1)
        out = run_batch()
        check(len(re.findall(r'^scaled clip .* made from ', out, re.M)) == 1,
              'a damaged scaled clip is made again:\n' + out)
        ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=%dx%d:rate=30' % (W, H), '-frames:v',
               str(FRAMES), '-pix_fmt', 'yuv420p', '-f', 'rawvideo', clip)
        out = run_batch()
        check(len(re.findall(r'^scaled clip .* made from ', out, re.M)) == 1,
              'a changed clip is scaled again:\n' + out)
        ffmpeg(*raw_input(W, H), '-i', clip, '-vf', 'scale=640:360:flags=lanczos', '-f',
               'rawvideo', down)
        with open(down, 'rb') as a, open(scaled, 'rb') as b:
            check(a.read() == b.read(), 'the clip made again is the new clip\'s')

        report = subprocess.run([zrreport, '-hull', folder.result, '-ladder',
                                 '30,40'], capture_output=True, text=True, timeout=60)
        check(report.returncode == 0 and 'scale 2 (640x360) QP 32' in report.stdout,
              'zrreport -hull reads the rows:\n' + report.stdout + report.stderr)

    check_sample(harness, zrreport, args.sample, check)
    return check.status('scaled rows equal the steps done by hand with ffmpeg; the sample gives '
                        'hull BD-rates of every metric, hulls as scipy\'s and a ladder')


if __name__ == '__main__':
    sys.exit(main())
