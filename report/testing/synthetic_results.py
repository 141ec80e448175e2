#!/usr/bin/env python3
"""Writes a synthetic result folder for zrreport: tables NAME.csv with their row sidecars NAME.json,
as the harness writes them, on made-up but plausible RD curves.

usage: synthetic_results.py FOLDER [ROWS] [--csv-only]

ROWS (default 10000) rows are spread over tables of 8 configurations x N clips x 5 rate points.
Used to time zrreport on a large folder; standard library only.
"""
import json
import math
import os
import random
import sys

HEADER = ("FILE, WIDTH, HEIGHT, THREAD, FPS, PSNR, SSIM, QPISlice, BITRATE, "
          "CODEC,PRESET,OPTSTRING\n")
CONFIGS = [("X264", "veryfast", "preset=veryfast", 100, 1.00, 400),
           ("X264", "medium", "preset=medium", 100, 0.93, 150),
           ("X265", "fast", "preset=fast", 101, 0.85, 60),
           ("X265", "slow", "preset=slow", 101, 0.78, 15),
           ("X264", "veryfast", "preset=veryfast tune=psnr", 100, 0.98, 390),
           ("X265", "medium", "preset=medium", 101, 0.80, 30),
           ("X264", "slower", "preset=slower", 100, 0.90, 40),
           ("X265", "ultrafast", "preset=ultrafast", 101, 1.05, 250)]
RATES = [300, 600, 1200, 2400, 4800]


def main():
    folder = sys.argv[1]
    total = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2][0] != "-" else 10000
    csv_only = "--csv-only" in sys.argv
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(1)
    per_clip = len(CONFIGS) * len(RATES)
    clips = max(1, total // per_clip)
    tables = max(1, min(10, clips))
    row_no = 0
    for t in range(tables):
        name = "batch%02d.xml" % t
        lines, rows = [HEADER], []
        for c in range(t, clips, tables):
            clip = "clips/clip%04d_352x288.yuv" % c
            difficulty = 1 + rng.random()
            for short, preset, opts, enc_id, factor, fps in CONFIGS:
                for rate in RATES:
                    row_no += 1
                    bitrate = rate * (0.97 + 0.06 * rng.random())
                    psnr = 20 + 5 * math.log2(bitrate / factor / difficulty / 30)
                    psnr_u, psnr_v = psnr + 2.1, psnr + 2.4
                    ssim = 1 - 10 ** (-(psnr - 18) / 10 / 1.3)
                    lines.append("\n%s, %d, %d, %d, %f, %.6f, %.6f, %d, %f, %s,%s,%s" %
                                 (clip, 352, 288, 0, fps, psnr, ssim, 0, bitrate, short, preset,
                                  opts))
                    wall = 60 * 1000.0 / fps
                    rows.append({
                        "row": len(rows) + 1,
                        "case": {"clip": clip, "width": 352, "height": 288, "frameCount": 60,
                                 "fps": 30, "encoderId": enc_id, "encoder": short.lower(),
                                 "shortName": short, "preset": preset, "optstring": opts,
                                 "rcMode": 2, "rateKind": "bitrate", "rateValue": rate},
                        "status": "ok", "reason": "",
                        "encode": {"picturesAccepted": 60, "picturesRefused": 0,
                                   "packetsEncoded": 60, "packetsEmpty": 0, "pictureI": 1,
                                   "pictureIntra": 0, "pictureP": 20, "pictureB": 39,
                                   "bytes": int(bitrate * 250), "bitrateKbps": bitrate,
                                   "wallMs": wall, "cpuMs": wall * 3.5, "fps": fps,
                                   "cpuFps": fps / 3.5},
                        "quality": {"frames": 60,
                                    "psnr": {"y": psnr, "u": psnr_u, "v": psnr_v,
                                             "global": (4 * psnr + psnr_u + psnr_v) / 6,
                                             "global611": (6 * psnr + psnr_u + psnr_v) / 8},
                                    "psnrPooled": {"y": psnr - 0.1, "u": psnr_u, "v": psnr_v},
                                    "ssim": {"y": ssim, "u": ssim, "v": ssim, "global": ssim},
                                    "ssimDb": {"y": -10 * math.log10(1 - ssim),
                                               "u": -10 * math.log10(1 - ssim),
                                               "v": -10 * math.log10(1 - ssim),
                                               "global": -10 * math.log10(1 - ssim)}}})
        with open(os.path.join(folder, name + ".csv"), "w") as f:
            f.write("".join(lines))
        if not csv_only:
            with open(os.path.join(folder, name + ".json"), "w") as f:
                json.dump({"format": "zrharness-rows", "version": 1, "config": name,
                           "rows": rows}, f, indent=2)
    print("%d rows in %d tables, %d clips" % (row_no, tables, clips))


if __name__ == "__main__":
    main()
