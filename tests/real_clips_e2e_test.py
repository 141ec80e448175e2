#!/usr/bin/env python3
"""scripts/real-clips.sh then zrharness -compare on sample/configure/real.xml: the real camera
clips of Debian's forensics-samples-files and python3-mecavideo, decoded once into Y4M, are all
measured (every row of every clip, at the clip's own size and frame count, with its crops), and a
second run of the script decodes nothing again.

Needs both packages installed (scripts/real-clips.sh installs them as root or with sudo); without
them the test says so loudly and is skipped (status 77), never passed in silence.

Usage: real_clips_e2e_test.py --bin BUILD/bin --source TOP_OF_CLONE
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import e2e_support

SKIP = 77
PACKAGES = ['forensics-samples-files', 'python3-mecavideo']
# The Y4M clips the script makes: name, width, height, frames.
CLIPS = [('phone-dog_1920x1080.y4m', 1920, 1080, 41), ('ball-throw_720x576.y4m', 720, 576, 255),
         ('ball-drop_320x240.y4m', 320, 240, 295), ('bike_400x300.y4m', 400, 300, 16)]


def installed(package):
    query = subprocess.run(['dpkg-query', '-W', '-f=${Status}', package], capture_output=True,
                           text=True)
    return query.returncode == 0 and 'install ok installed' in query.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', required=True)
    parser.add_argument('--source', required=True)
    args = parser.parse_args()
    missing = [p for p in PACKAGES if not installed(p)]
    if missing:
        print('*' * 78)
        print('SKIPPED: the real clips need the Debian packages %s, which are not installed.'
              % ' '.join(missing))
        print('Install them with: bash scripts/real-clips.sh   (as root or with sudo)')
        print('*' * 78)
        return SKIP
    harness = os.path.join(os.path.abspath(args.bin), 'zrharness')
    script = os.path.join(os.path.abspath(args.source), 'scripts', 'real-clips.sh')
    build = tempfile.mkdtemp(prefix='zr_real_clips_')
    check = e2e_support.Checks()

    try:
        made = subprocess.run(['bash', script, build], capture_output=True, text=True,
                              timeout=600)
        print(made.stdout[-2000:])
        print(made.stderr[-2000:])
        check(made.returncode == 0, 'real-clips.sh ended with status %d' % made.returncode)
        work = os.path.join(build, 'real-run', 'work')
        for name, width, height, frames in CLIPS:
            path = os.path.join(work, 'clips', name)
            if not os.path.exists(path):
                check(False, '%s made' % name)
                continue
            with open(path, 'rb') as f:
                header = f.readline().decode().split()
            check(header[:3] == ['YUV4MPEG2', 'W%d' % width, 'H%d' % height],
                  '%s header %s' % (name, header))
            frame = width * height * 3 // 2 + len('FRAME\n')
            check(os.path.getsize(path) - len(' '.join(header)) - 1 == frames * frame,
                  '%s holds %d frames' % (name, frames))

        # Decoded once: a second run finds every clip made and decodes none.
        again = subprocess.run(['bash', script, build], capture_output=True, text=True,
                               timeout=600)
        check(again.returncode == 0 and again.stdout.count('(decoded before)') == len(CLIPS),
              'a second run decodes nothing again:\n' + again.stdout)

        e2e_support.run_harness(work, harness, '-compare', '-jobs', '3', timeout=1200,
                                tails=(2000, 2000), stdin=subprocess.DEVNULL)
        result = os.path.join(build, 'real-run', 'result')
        sidecar = e2e_support.sidecar_rows(os.path.join(result, 'real.xml.json'))
        measured = {}
        for record in sidecar:
            check(record['status'] == 'ok', 'row %d measured: %s' % (record['row'],
                                                                    record['reason']))
            if record['status'] == 'ok':
                clip = os.path.basename(record['case']['clip'])
                measured.setdefault(clip, []).append(record)
        for name, width, height, frames in CLIPS:
            rows = measured.get(name, [])
            check(len(rows) == 12, '%s: 12 rows measured (3 encoders x 4 QPs), %d' %
                  (name, len(rows)))
            for record in rows:
                check(record['quality']['frames'] == frames and
                      record['encode']['width'] == width and record['encode']['height'] == height,
                      '%s row %d: %dx%d, %d frames compared' % (name, record['row'], width,
                                                              height, frames))
        check(len(measured) >= 2, 'at least two real clips measured: %s' % sorted(measured))
        crops = open(os.path.join(result, 'real.xml.crops')).read().splitlines()
        rows_with_crops = {line.split(' ')[0] for line in crops[1:] if line.split(' ')[1] != '-'}
        check(len(rows_with_crops) == len(sidecar),
              'every row kept crops: %d of %d' % (len(rows_with_crops), len(sidecar)))
    finally:
        shutil.rmtree(build, ignore_errors=True)
    return check.status()


if __name__ == '__main__':
    sys.exit(main())
