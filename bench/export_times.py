#!/usr/bin/python3
"""Whole-process wall time of batch exports (xelpor FRAME --export=out.png, .jpg, .svg) on generated
6- and 16-megapixel byte-offset CBF files, the frames of compare_fabio.py. Prints the median of
each, with the smallest and largest run.

With --baseline OTHER_BUILD the same exports run with both programs in turn (ours, theirs, ours,
...), and each line gets the median of the pair by pair ratio baseline / ours (above 1: this
build is faster), which stays meaningful when a shared machine's speed drifts during the run.

    /usr/bin/python3 bench/export_times.py [--build build] [--baseline ../main/build] [--repeat 7]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

from compare_fabio import SIZES, make_frame, write_cbf

SUFFIXES = ("png", "jpg", "svg")


def export_seconds(xelpor, frame, target):
    """Wall time of one export run; stops the script when the run fails."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    if os.path.exists(target):
        os.remove(target)
    start = time.perf_counter()
    run = subprocess.run([xelpor, frame, f"--export={target}"], env=env, capture_output=True, timeout=300)
    seconds = time.perf_counter() - start
    if run.returncode != 0 or not os.path.exists(target):
        sys.exit(f"{xelpor} {frame} --export={target} failed:\n{run.stderr.decode(errors='replace')}")
    return seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--baseline", help="a second build to compare with")
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()
    programs = [os.path.join(args.build, "xelpor")]
    if args.baseline:
        programs.append(os.path.join(args.baseline, "xelpor"))
    for program in programs:
        if not os.access(program, os.X_OK):
            sys.exit(f"{program} is missing")

    rng = np.random.default_rng(12345)
    with tempfile.TemporaryDirectory() as folder:
        header = f"{'frame':6} {'export':6} {'median s':>9} {'min':>7} {'max':>7}"
        if args.baseline:
            header += f" {'baseline s':>11} {'ratio':>7}"
        print("load average %.2f, %.2f, %.2f" % os.getloadavg())
        print(header)
        for name, (width, height) in SIZES.items():
            frame = os.path.join(folder, f"frame_{name}.cbf")
            write_cbf(frame, make_frame(width, height, rng))
            for suffix in SUFFIXES:
                target = os.path.join(folder, "export." + suffix)
                for program in programs:  # one run each before the clock counts: caches warm
                    export_seconds(program, frame, target)
                times = [[] for _ in programs]
                for _ in range(args.repeat):
                    for i, program in enumerate(programs):
                        times[i].append(export_seconds(program, frame, target))
                ours = times[0]
                line = f"{name:6} {suffix:6} {statistics.median(ours):9.3f} {min(ours):7.3f} {max(ours):7.3f}"
                if args.baseline:
                    theirs = times[1]
                    ratio = statistics.median(t / o for o, t in zip(ours, theirs))
                    line += f" {statistics.median(theirs):11.3f} {ratio:6.2f}x"
                print(line, flush=True)
        print("load average %.2f, %.2f, %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
