#!/usr/bin/env python3
"""Golden runs of zrharness -compare: the console output, result tables, bitstream and decode files
and exit status of fixed scenarios must stay the same byte for byte, apart from the measured
speeds, which are masked (see tests/golden/README.md).

Usage: golden_test.py --bin BUILD/bin --golden tests/golden [--update]
"""
import argparse
import difflib
import hashlib
import os
import re
import shutil
import subprocess
import sys

import e2e_support

HEADER_ONLY_NAMES = ("a.XML",)


def test_element(yuv, encoder, rc_mode, preset, optstring, bitrates, qps, width=176, height=144,
                 frames=10):
    xml = ('  <test yuvfile="%s" encodetype="%d" width="%d" height="%d" fps="25" '
           'frameCount="%d" rc_mode="%d" preset="%s" optstring="%s">\n'
           % (yuv, encoder, width, height, frames, rc_mode, preset, optstring))
    if bitrates:
        xml += '    <bitrate value="%s"/>\n' % bitrates
    if qps:
        xml += '    <QPISlice value="%s"/>\n' % qps
    return xml + '  </test>\n'


document = e2e_support.xml_document


def make_ffmpeg_clip(path, width, height, frames):
    e2e_support.make_clip(path, 'testsrc2=size=%dx%d:rate=25' % (width, height), frames,
                          'yuv420p')


def make_numbered_clip(path, width, height, frames):
    # Every Y sample of frame k is k, every U sample 128 + k, every V sample 64 + k.
    with open(path, 'wb') as out:
        for k in range(frames):
            out.write(bytes([k % 256]) * (width * height))
            out.write(bytes([(128 + k) % 256]) * (width * height // 4))
            out.write(bytes([(64 + k) % 256]) * (width * height // 4))


def real_scenario(work):
    clips = os.path.join(work, 'clips')
    make_ffmpeg_clip(os.path.join(clips, 'a.yuv'), 176, 144, 10)
    for name in ('b.yuv', 'c.yuv', 'd.yuv', 'e.yuv', 'f.yuv'):
        shutil.copyfile(os.path.join(clips, 'a.yuv'), os.path.join(clips, name))
    configure = os.path.join(work, 'configure')
    files = {
        # Bitrate rows before QP rows, x264 and x265, a preset and options passed through.
        'rows.xml': document([
            test_element('clips/a.yuv', 100, 2, 'veryfast', 'preset=veryfast threads=1',
                         '200;400', '30'),
            test_element('clips/b.yuv', 100, 0, 'fast', 'threads=1', '', '26;34'),
            test_element('clips/c.yuv', 101, 0, 'ultrafast', 'preset=ultrafast', '', '32'),
            # x265 rate control across frame threads depends on their timing: one frame thread keeps
            # this bitrate row the same on every run (its QP row above is the same on any).
            test_element('clips/d.yuv', 101, 2, 'ultrafast',
                         'preset=ultrafast x265-params=frame-threads=1', '300', ''),
        ]),
        # Rows that fail: a missing clip, an id outside the table, options the encoder refuses
        # to open with, a case with no rate point, a picture size that cannot be encoded, and
        # rate points the encoder would not code as labelled (refused before anything runs).
        # (Hardware encoders are left out: what they say depends on the machine.)
        'errors.xml': document([
            test_element('clips/missing.yuv', 100, 0, 'fast', '', '', '30'),
            test_element('clips/e.yuv', 7, 0, '', '', '', '30'),
            test_element('clips/f.yuv', 100, 0, 'fast', 'nosuch=1', '', '30'),
            test_element('clips/f.yuv', 100, 0, 'fast', '', '', ''),
            test_element('clips/e.yuv', 100, 0, '', '', '', '30', width=0),
            test_element('clips/e.yuv', 100, 0, '', '', '-1', '100'),
        ]),
        'empty.xml': document([]),
        'a.XML': document([test_element('clips/a.yuv', 100, 0, '', '', '', '30')]),
    }
    for name, text in files.items():
        with open(os.path.join(configure, name), 'w') as out:
            out.write(text)


def fake_scenario(work):
    clips = os.path.join(work, 'clips')
    make_numbered_clip(os.path.join(clips, 'n.yuv'), 64, 48, 6)
    for name in ('m.yuv', 'o.yuv'):
        shutil.copyfile(os.path.join(clips, 'n.yuv'), os.path.join(clips, name))
    configure = os.path.join(work, 'configure')
    with open(os.path.join(configure, 'fake.xml'), 'w') as out:
        out.write(document([
            # Every picture type, a refused picture, a frame count beyond the clip.
            test_element('clips/n.yuv', 100, 0, 'p', 'tune=psnr', '1001', '30', 64, 48, 9),
            # The fake refuses to open encoder 101 and to create encoder 102.
            test_element('clips/m.yuv', 101, 2, '', '', '800', '', 64, 48, 4),
            test_element('clips/o.yuv', 102, 0, '', '', '', '22', 64, 48, 4),
        ]))


SCENARIOS = {
    'real': ('zrharness', real_scenario),
    'fake': ('zrharness_fake', fake_scenario),
}


def mask_stdout(text):
    text = re.sub(r'rfps [^,\s]+,', 'rfps <fps>,', text)
    text = re.sub(r'done\.  \S+ FPS', 'done.  <fps> FPS', text)
    text = re.sub(r'(psnr \S+, ssim \S+, fps )[^,\s]+,', r'\1<fps>,', text)
    return text


def mask_table(text):
    lines = text.split('\n')
    for i in range(1, len(lines)):
        lines[i] = re.sub(r'^((?:[^,]*, ){4})[^,]*', r'\1<fps>', lines[i])
    return '\n'.join(lines)


def run_scenario(bin_dir, name):
    program, build = SCENARIOS[name]
    with e2e_support.RunFolder('zr_golden_', folders=('clips',)) as folder:
        work, root = folder.work, folder.root
        build(work)
        sources = set(os.listdir(os.path.join(work, 'clips')))
        run = subprocess.run([os.path.join(bin_dir, program), '-compare'], cwd=work,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=600)
        parts = ['== exit status\n%d\n' % run.returncode,
                 '== stdout\n' + mask_stdout(run.stdout.decode('utf-8', 'replace'))]
        # The tables only: the sidecar and per-frame files hold times that differ run by run, the
        # crops file pictures; each has tests of its own. The result cache is a folder.
        tables = [name for name in os.listdir(os.path.join(root, 'result'))
                  if not name.endswith(('.json', '.frames.csv', '.crops'))
                  and os.path.isfile(os.path.join(root, 'result', name))]
        for table in sorted(tables):
            with open(os.path.join(root, 'result', table), 'rb') as f:
                parts.append('\n== result/%s\n' % table + mask_table(f.read().decode('utf-8')))
        parts.append('\n== sha256\n')
        for produced in sorted(set(os.listdir(os.path.join(work, 'clips'))) - sources):
            with open(os.path.join(work, 'clips', produced), 'rb') as f:
                parts.append('clips/%s %s\n' % (produced, hashlib.sha256(f.read()).hexdigest()))
        return ''.join(parts), run.stderr.decode('utf-8', 'replace')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', required=True)
    parser.add_argument('--golden', required=True)
    parser.add_argument('--update', action='store_true')
    parser.add_argument('--only', choices=sorted(SCENARIOS))
    args = parser.parse_args()
    args.bin = os.path.abspath(args.bin)
    failed = False
    for name in sorted(SCENARIOS):
        if args.only and name != args.only:
            continue
        got, err = run_scenario(args.bin, name)
        path = os.path.join(args.golden, name + '.txt')
        if args.update:
            with open(path, 'w') as f:
                f.write(got)
            print('wrote %s' % path)
            continue
        with open(path) as f:
            want = f.read()
        if got != want:
            failed = True
            print('golden %s differs:' % name)
            sys.stdout.writelines(difflib.unified_diff(
                want.splitlines(True), got.splitlines(True), path, 'this run'))
            print('standard error of the run:\n' + err)
        else:
            print('golden %s: same' % name)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
