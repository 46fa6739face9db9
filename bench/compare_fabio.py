#!/usr/bin/python3
"""Side-by-side speed of Xelpor and fabio (Debian's python3-fabio) on the same generated 6- and
16-megapixel byte-offset CBF files (Pilatus mini-header, realistic counts):

  decoder     fabio.ext.byte_offset.dec_cbf32 on the compressed stream, against Xelpor's
              decompress_byte_offset into a fresh and into a reused vector
  open+read   fabio.open(file).data, against ImageReader open + get_header + read_data (pixel
              vector kept between frames as the view keeps it, and a fresh one)
  frame load  Xelpor's whole load through the view (decode, statistics, colour indices,
              picture), against fabio.open(file).data alone
  export      whole batch exports (xelpor --export=frame.png, .jpg, .svg), when the build has them

Prints the median of each and the ratio fabio / Xelpor (above 1: Xelpor is faster).

    /usr/bin/python3 bench/compare_fabio.py [--build build] [--repeat 9]

Needs a build with benchmarks (build/bench/file_load_bench).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import fabio
from fabio import cbfimage
from fabio.ext.byte_offset import dec_cbf32

SIZES = {"6M": (2463, 2527), "16M": (4148, 4362)}
MARKER = b"\x0c\x1a\x04\xd5"


def make_frame(width, height, rng):
    """Counts as a photon-counting detector gives them: a Poisson background that falls off from
    the centre, a few thousand spots, -1 in the gaps between modules."""
    y, x = np.mgrid[0:height, 0:width]
    r = np.hypot(x - width / 2, y - height / 2) / np.hypot(width / 2, height / 2)
    ring = np.clip((4 * (1 - r)).astype(int), 0, 3)
    frame = rng.poisson(np.array([1.0, 2.0, 3.0, 5.0])[ring]).astype(np.int64)
    spots = width * height // 8000
    cx, cy = rng.integers(0, width, spots), rng.integers(0, height, spots)
    peak = np.minimum(1e6, rng.lognormal(6.0, 2.0, spots))
    for dy in range(-3, 4):
        for dx in range(-3, 4):
            xs, ys = np.clip(cx + dx, 0, width - 1), np.clip(cy + dy, 0, height - 1)
            np.add.at(frame, (ys, xs), (peak * np.exp(-(dx * dx + dy * dy) / 2.0)).astype(np.int64))
    gap = (x % 494 >= 487) | (y % 212 >= 195)
    frame[gap] = -1
    return frame.astype(np.int32)


def write_cbf(path, data):
    mini = "\r\n".join([
        "# Detector: PILATUS 6M, S/N 60-0100, SLS",
        "# 2011/Oct/26 14:12:09.946",
        "# Pixel_size 172e-6 m x 172e-6 m",
        "# Silicon sensor, thickness 0.000320 m",
        "# Exposure_time 0.0995000 s",
        "# Count_cutoff 1048500 counts",
        "# Wavelength 0.97950 A",
        "# Detector_distance 0.25000 m",
        "# Beam_xy (1231.50, 1263.50) pixels",
        "# Start_angle 10.0000 deg.",
        "# Angle_increment 0.1000 deg.",
        "# Phi 10.0000 deg.",
        "# Phi_increment 0.1000 deg.",
        "# Oscillation_axis PHI",
        "",
    ])
    header = {"_array_data.header_convention": "PILATUS_1.4", "_array_data.header_contents": mini}
    cbfimage.CbfImage(data=data, header=header).write(path)


def median_ms(run, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def xelpor_medians(bench, files, repeat):
    env = dict(os.environ, XELPOR_BENCH_FILES=":".join(files), QT_QPA_PLATFORM="offscreen")
    out = subprocess.run([bench, f"--benchmark_repetitions={repeat}", "--benchmark_report_aggregates_only=true",
                          "--benchmark_format=json"], env=env, check=True, capture_output=True, text=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median" and not b.get("error_occurred"):
            medians[b["run_name"].removesuffix("/real_time")] = b["real_time"]  # milliseconds
    return medians


def export_ms(xelpor, path, folder, repeat, suffix="png"):
    """Median time of a whole batch export run, or None when the build cannot export."""
    target = os.path.join(folder, "export." + suffix)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")

    def run():
        subprocess.run([xelpor, f"--export={target}", path], env=env, capture_output=True, timeout=120)

    if os.path.exists(target):
        os.remove(target)
    try:
        run()
    except (OSError, subprocess.TimeoutExpired):
        return None
    if not os.path.exists(target):
        return None
    return median_ms(run, repeat)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--repeat", type=int, default=9)
    args = parser.parse_args()
    bench = os.path.join(args.build, "bench", "file_load_bench")
    xelpor = os.path.join(args.build, "xelpor")
    if not os.access(bench, os.X_OK):
        sys.exit(f"{bench} is missing: build with -DXELPOR_BUILD_BENCH=ON first")

    rng = np.random.default_rng(12345)
    with tempfile.TemporaryDirectory() as folder:
        files, streams = {}, {}
        for name, (width, height) in SIZES.items():
            path = os.path.join(folder, f"frame_{name}.cbf")
            write_cbf(path, make_frame(width, height, rng))
            raw = open(path, "rb").read()
            at = raw.index(MARKER) + len(MARKER)
            files[name], streams[name] = path, (raw[at:], width * height)
        xel = xelpor_medians(bench, list(files.values()), args.repeat)

        rows = []
        for name, path in files.items():
            base = os.path.basename(path)
            stream, count = streams[name]
            decoded = dec_cbf32(stream, count)
            if not np.array_equal(decoded[:count], fabio.open(path).data.reshape(-1)):
                sys.exit("fabio's two decodes disagree")
            fabio_decode = median_ms(lambda: dec_cbf32(stream, count), args.repeat)
            fabio_open = median_ms(lambda: fabio.open(path).data, args.repeat)
            rows.append((name, "decoder: dec_cbf32 vs decompress_byte_offset (fresh vector)", fabio_decode,
                         xel.get(f"decode_fresh/{base}")))
            rows.append((name, "decoder: dec_cbf32 vs decompress_byte_offset (reused vector)", fabio_decode,
                         xel.get(f"decode_reused/{base}")))
            rows.append((name, "decoder: dec_cbf32 vs decoding alone (output kept in cache)", fabio_decode,
                         xel.get(f"decode_in_cache/{base}")))
            rows.append((name, "dec_cbf32 vs writing the output alone (memset, the floor)", fabio_decode,
                         xel.get(f"write_floor/{base}")))
            rows.append((name, "fabio.open().data vs open + read_data (vector kept)", fabio_open,
                         xel.get(f"open_read_data_kept/{base}")))
            rows.append((name, "fabio.open().data vs open + read_data (fresh vector)", fabio_open,
                         xel.get(f"open_read_data_fresh/{base}")))
            rows.append((name, "fabio.open().data vs whole frame load (decode + statistics + picture)", fabio_open,
                         xel.get(f"frame_load/{base}")))
            for suffix in ("png", "jpg", "svg"):
                rows.append((name, f"fabio.open().data vs batch export run (xelpor --export=...{suffix})", fabio_open,
                             export_ms(xelpor, path, folder, max(3, args.repeat // 3), suffix)))

    # The machine's load beside the figures: on a shared machine it explains most of their spread.
    print("load average %.2f, %.2f, %.2f" % os.getloadavg())
    print(f"{'frame':6} {'comparison':72} {'fabio ms':>9} {'Xelpor ms':>10} {'ratio':>7}")
    for name, what, theirs, ours in rows:
        if ours is None:
            print(f"{name:6} {what:72} {theirs:9.1f} {'n/a':>10} {'':>7}")
        else:
            print(f"{name:6} {what:72} {theirs:9.1f} {ours:10.2f} {theirs / ours:6.1f}x")


if __name__ == "__main__":
    main()
