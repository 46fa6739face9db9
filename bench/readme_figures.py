#!/usr/bin/python3
"""Every figure of the README's Performance section, in one run: prints the whole section, its
text and its tables, to be put in place of the README's.

    /usr/bin/python3 bench/readme_figures.py [--build build] [--old OTHER_BUILD] [--repeat 5] [--only TABLES]

--build is a build with benchmarks (-DXELPOR_BUILD_BENCH=ON); --old is a second build whose
xelpor program the exports are compared with (run pair by pair, theirs and ours in turn). The
section gives the run's date, the machine and its load average at the start and the end, the load
again at every table, and for every figure the median of the runs with the smallest and largest
in brackets. Ratios are taken pair by pair or within one benchmark process, so that they hold
while a shared machine's speed drifts. Progress goes to standard error. Takes about five minutes
on an 8-core machine.
"""
import argparse
import contextlib
import datetime
import io
import json
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import textwrap
import time
import traceback

import numpy as np

from compare_fabio import MARKER, SIZES, make_frame, write_cbf

# The sizes of the export scaling table: a 1M, a 4M, the 16M detector and a 36-megapixel frame.
SCALING_SIZES = {"1M": (981, 1043), "4M": (2070, 2167), "16M": SIZES["16M"], "36M": (6000, 6000)}
EXPORTS = ("png", "jpg", "svg")


def load_average():
    return "load average %.2f, %.2f, %.2f" % os.getloadavg()


def machine():
    model = "unknown processor"
    flags = set()
    with open("/proc/cpuinfo") as info:
        for line in info:
            key, _, value = line.partition(":")
            if key.strip() == "model name":
                model = value.strip()
            elif key.strip() == "flags":
                flags = set(value.split())
    widest = "AVX-512BW" if "avx512bw" in flags else "AVX2" if "avx2" in flags else "SSE2"
    return f"{model}, {os.cpu_count()} cores ({widest}), {platform.system()} {platform.release()}"


def spread(values, digits=1):
    """The median with the smallest and largest value: 12.3 (11.9–14.0); just the value when one."""
    fmt = f"{{:.{digits}f}}"
    m, low, high = (fmt.format(v) for v in (statistics.median(values), min(values), max(values)))
    return m if low == high else f"{m} ({low}–{high})"


def ratio(values):
    return spread(values, 1) + "×" if values else "n/a"


def section(text):
    """A paragraph of the section, ending with the load average as its table's runs begin."""
    one_minute = os.getloadavg()[0]
    print("\n" + textwrap.fill(f"{text} (load average {one_minute:.1f}):", width=99) + "\n")
    print(f"measuring: {text[:70]}...", file=sys.stderr, flush=True)


def table(head, rows, align):
    """A Markdown table; align holds an "l" (left) or "r" (right) for each column."""
    print("| " + " | ".join(head) + " |")
    print("|" + "|".join("---" if a == "l" else "---:" for a in align) + "|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    sys.stdout.flush()


def export_seconds(xelpor, frame, target):
    """Wall time of one batch export run, or None when it fails."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    if os.path.exists(target):
        os.remove(target)
    start = time.perf_counter()
    try:
        run = subprocess.run([xelpor, frame, f"--export={target}"], env=env, capture_output=True, timeout=300)
    except (OSError, subprocess.TimeoutExpired):
        return None
    seconds = time.perf_counter() - start
    return seconds if run.returncode == 0 and os.path.exists(target) else None


def timed_exports(programs, frame, suffix, folder, repeat):
    """The export's times for each program, run in turn (one untimed run each first)."""
    target = os.path.join(folder, "export." + suffix)
    times = [[] for _ in programs]
    for program in programs:
        if export_seconds(program, frame, target) is None:
            return None
    for _ in range(repeat):
        for i, program in enumerate(programs):
            t = export_seconds(program, frame, target)
            if t is None:
                return None
            times[i].append(t)
    return times


def benchmark_runs(program, arguments, env=None):
    """Every repetition of every benchmark the program ran: name -> list of result dictionaries
    (times in the benchmark's own unit). Empty when the program fails."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", **(env or {}))
    run = subprocess.run([program, "--benchmark_format=json", *arguments], env=env, capture_output=True, text=True)
    if run.returncode != 0:
        print(f"<!-- {os.path.basename(program)} ended with status {run.returncode} -->")
        return {}
    runs = {}
    for b in json.loads(run.stdout)["benchmarks"]:
        if b.get("run_type") == "iteration" and not b.get("error_occurred"):
            runs.setdefault(b["run_name"], []).append(b)
    return runs


def times_of(runs, prefix, key="real_time"):
    """The values of one field over the repetitions of the benchmark whose name starts with prefix."""
    for name, results in runs.items():
        if name.startswith(prefix):
            return [r[key] for r in results]
    return []


def exports_against_old(args, folder, frames):
    section("Batch exports (`xelpor FRAME --export=out.png|jpg|svg`), whole process, wall time in seconds, "
            "the two builds run in turn on the same generated 6- and 16-megapixel byte-offset CBF frames")
    programs = [os.path.join(args.build, "xelpor"), os.path.join(args.old, "xelpor")]
    rows = []
    for name in ("6M", "16M"):
        for suffix in EXPORTS:
            t = timed_exports(programs, frames[name], suffix, folder, args.repeat)
            if t is None:
                rows.append((name, suffix.upper(), "failed", "", ""))
                continue
            ours, theirs = t
            rows.append((name, suffix.upper(), spread(ours, 2), spread(theirs, 2),
                         ratio([b / a for a, b in zip(ours, theirs)])))
    table(("frame", "export", "Xelpor", "before", "before / Xelpor"), rows, "llrrr")


def export_scaling(args, folder, rng):
    section("The same exports by frame size, this build alone, all sizes and kinds in turn, round by round; in "
            "each cell the wall time in seconds, then the time added per megapixel added since the row above, "
            "from the medians")
    xelpor = os.path.join(args.build, "xelpor")
    frames = {}
    for name, (width, height) in SCALING_SIZES.items():
        frames[name] = os.path.join(folder, f"scale_{name}.cbf")
        write_cbf(frames[name], make_frame(width, height, rng))
    # Round by round over every size and kind, so that a drift of the machine's speed touches all.
    times = {(name, suffix): [] for name in frames for suffix in EXPORTS}
    for round in range(args.repeat + 1):
        for (name, suffix), runs in times.items():
            t = export_seconds(xelpor, frames[name], os.path.join(folder, "export." + suffix))
            if round > 0 and t is not None:  # the first round only warms the caches
                runs.append(t)
    rows = []
    previous = {}
    for name, (width, height) in SCALING_SIZES.items():
        megapixels = width * height / 1e6
        row = [f"{name} ({megapixels:.1f} MP)"]
        for suffix in EXPORTS:
            runs = times[(name, suffix)]
            if not runs:
                row.append("failed")
                continue
            seconds = statistics.median(runs)
            cell = f"{spread(runs, 2)} s"
            if suffix in previous:
                before_seconds, before_megapixels = previous[suffix]
                cell += f"; {1000 * (seconds - before_seconds) / (megapixels - before_megapixels):.0f} ms/MP"
            previous[suffix] = (seconds, megapixels)
            row.append(cell)
        rows.append(row)
    table(("frame", "PNG", "JPG", "SVG"), rows, "lrrr")


def against_fabio(args, frames):
    section("Reading the same files against fabio (Debian's python3-fabio): its decoder "
            "(`fabio.ext.byte_offset.dec_cbf32`) and `fabio.open(file).data` against Xelpor's decoder, "
            "`ImageReader` open + header + `read_data`, and the view's whole frame load (decode, statistics, "
            "colour indices, picture). Milliseconds; ratio = fabio / Xelpor")
    import fabio
    from fabio.ext.byte_offset import dec_cbf32

    bench = os.path.join(args.build, "bench", "file_load_bench")
    repeat = max(5, args.repeat)
    runs = benchmark_runs(bench, [f"--benchmark_repetitions={repeat}", "--benchmark_min_time=0.2",
                                  "--benchmark_filter=^(decode|write_floor|open_read|frame_load/)"],
                          {"XELPOR_BENCH_FILES": ":".join(frames.values())})
    rows = []
    for name, path in frames.items():
        raw = open(path, "rb").read()
        stream = raw[raw.index(MARKER) + len(MARKER):]
        count = SIZES[name][0] * SIZES[name][1]
        theirs_decode, theirs_open = [], []
        for _ in range(repeat):
            start = time.perf_counter()
            dec_cbf32(stream, count)
            theirs_decode.append(1000 * (time.perf_counter() - start))
            start = time.perf_counter()
            fabio.open(path).data
            theirs_open.append(1000 * (time.perf_counter() - start))
        base = os.path.basename(path)
        for theirs, what, ours in (
                (theirs_decode, "`dec_cbf32` vs decoder into a reused vector", f"decode_reused/{base}"),
                (theirs_decode, "`dec_cbf32` vs decoder into a fresh vector", f"decode_fresh/{base}"),
                (theirs_open, "`fabio.open().data` vs open + `read_data` (vector kept)", f"open_read_data_kept/{base}"),
                (theirs_open, "`fabio.open().data` vs open + `read_data` (fresh vector)", f"open_read_data_fresh/{base}"),
                (theirs_open, "`fabio.open().data` vs whole frame load, buffers kept", f"frame_load/{base}")):
            mine = times_of(runs, ours)
            rows.append((name, what, spread(theirs), spread(mine, 2) if mine else "n/a",
                         f"{statistics.median(theirs) / statistics.median(mine):.1f}×" if mine else ""))
    table(("frame", "comparison", "fabio", "Xelpor", "ratio"), rows, "llrrr")

    section("The decoder into a reused vector against a memset of the same vector, in the same process; "
            "milliseconds, then the time ÷ memset's. The reader decodes a large frame in parts, side by side on "
            "all processors")
    rows = []
    for name, path in frames.items():
        base = os.path.basename(path)
        floor = times_of(runs, f"write_floor/{base}")
        cells = [name, spread(floor, 2)]
        for prefix in ("decode_reused_one_thread", "decode_reused", "decode_in_cache"):
            mine = times_of(runs, f"{prefix}/{base}")
            cells.append(f"{spread(mine, 2)}; {statistics.median(m / f for m, f in zip(mine, floor)):.2f}×"
                         if mine and floor else "n/a")
        rows.append(cells)
    table(("frame", "memset", "decoder, one thread", "decoder, as the reader runs it",
           "decoding alone, output kept in cache"), rows, "lrrrr")


def first_load(args, frames):
    section(f"The first load of a 16M frame in a fresh process (every buffer new memory), against a later load "
            f"in the same process: the view's whole load in milliseconds, over {args.repeat} processes")
    bench = os.path.join(args.build, "bench", "file_load_bench")
    first, later, ratios = [], [], []
    for _ in range(args.repeat):
        runs = benchmark_runs(bench, ["--benchmark_min_time=0.3", "--benchmark_filter=^frame_load(_first)?/"],
                              {"XELPOR_BENCH_FILES": frames["16M"]})
        f, k = times_of(runs, "frame_load_first/"), times_of(runs, "frame_load/")
        if f and k:
            first.append(f[0]), later.append(k[0]), ratios.append(f[0] / k[0])
    if first:
        table(("first load", "later load (buffers kept)", "first / later"),
              [(spread(first), spread(later), ratio(ratios))], "rrr")


def in_process_benchmarks(args):
    section("From the Google Benchmark programs in `build/bench/`, each comparison within one process")
    bench = os.path.join(args.build, "bench")
    repeat = [f"--benchmark_repetitions={max(3, args.repeat)}"]
    rows = []

    runs = benchmark_runs(os.path.join(bench, "convert_bench"), repeat + ["--benchmark_filter=^whole_conversion/16M"])
    pool, one = times_of(runs, "whole_conversion/16M", "pool_ms"), times_of(runs, "whole_conversion/16M", "one_thread_ms")
    if pool:
        rows.append(("16M conversion (statistics, report, indices, picture), buffers kept", f"{spread(pool)} ms",
                     f"{spread(one)} ms on one thread", ratio([o / p for o, p in zip(one, pool)]), "`convert_bench`"))

    runs = benchmark_runs(os.path.join(bench, "png_writer_bench"),
                          repeat + ["--benchmark_filter=^(BM_QtWriter/frame:1|BM_BandedWriter/frame:1/threads:0)"])
    banded, qt = times_of(runs, "BM_BandedWriter/frame:1"), times_of(runs, "BM_QtWriter/frame:1")
    if banded:
        rows.append(("16M PNG encoding in memory", f"{spread(banded, 0)} ms", f"{spread(qt, 0)} ms with Qt's writer",
                     ratio([q / b for q, b in zip(qt, banded)]), "`png_writer_bench`"))

    runs = benchmark_runs(os.path.join(bench, "view_paint_bench"),
                          repeat + ["--benchmark_min_time=0.2", "--benchmark_filter=zoom:33"])
    ours, plain = times_of(runs, "view_paint/zoom:33"), times_of(runs, "per_text_state_paint/zoom:33")
    if ours:
        rows.append(("repaint of a 1600 × 1200 view at zoom 33:1 (pixel-value texts)", f"{spread(ours)} ms",
                     f"{spread(plain)} ms with a painter state per text", ratio([p / o for p, o in zip(plain, ours)]),
                     "`view_paint_bench`"))
    table(("what", "Xelpor", "the plain way", "ratio", "benchmark"), rows, "lrrrl")

    runs = benchmark_runs(os.path.join(bench, "overlay_bench"), ["--benchmark_repetitions=3", "--benchmark_filter=^BM_Drawn"])
    rows = []
    for what, name in (("spot (cross)", "BM_DrawnSpots"), ("ellipse", "BM_DrawnEllipses")):
        held, seconds = times_of(runs, name, "bytes_per_item"), times_of(runs, name, "s_per_item")
        if held:
            rows.append((what, f"{spread(held, 0)} B",
                         f"{spread([1e6 * s for s in seconds])} µs", "`overlay_bench`"))
    print()
    table(("drawn item, 100,000 on a frame", "memory held", "build and paint time", "benchmark"), rows, "lrrl")


SECTIONS = {
    "fabio": lambda args, folder, frames, rng: against_fabio(args, frames),
    "first-load": lambda args, folder, frames, rng: first_load(args, frames),
    "benchmarks": lambda args, folder, frames, rng: in_process_benchmarks(args),
    "exports": lambda args, folder, frames, rng: exports_against_old(args, folder, frames),
    "scaling": lambda args, folder, frames, rng: export_scaling(args, folder, rng),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--old", default="/work/old55836c4/build", help="the build to compare the exports with")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--only", choices=sorted(SECTIONS), action="append",
                        help="run only this table group (may be given more than once); the README takes a whole run")
    args = parser.parse_args()
    for program in (os.path.join(args.build, "xelpor"), os.path.join(args.build, "bench", "file_load_bench"),
                    os.path.join(args.old, "xelpor")):
        if not os.access(program, os.X_OK):
            sys.exit(f"{program} is missing (the benchmarks need -DXELPOR_BUILD_BENCH=ON)")
    started = time.time()
    stamp = datetime.datetime.now(datetime.timezone.utc)
    load_at_start = os.getloadavg()[0]
    body = io.StringIO()
    rng = np.random.default_rng(12345)
    with tempfile.TemporaryDirectory() as folder, contextlib.redirect_stdout(body):
        frames = {}
        for name, (width, height) in SIZES.items():
            frames[name] = os.path.join(folder, f"frame_{name}.cbf")
            write_cbf(frames[name], make_frame(width, height, rng))
        for name, run in SECTIONS.items():
            if args.only and name not in args.only:
                continue
            try:
                run(args, folder, frames, rng)
            except Exception:  # the other tables still count
                traceback.print_exc()
                print(f"\n<!-- the {name} tables failed: see the messages -->")
    minutes = (time.time() - started) / 60

    # The README's section as it stands: the run, then the paragraphs and tables in their order.
    print("## Performance\n")
    print("Every figure in this section comes from one run of\n")
    print("    /usr/bin/python3 bench/readme_figures.py --build build --old OTHER_BUILD\n")
    print(textwrap.fill(
        f"on {stamp:%Y-%m-%d} at {stamp:%H:%M} UTC, on {machine()}, with a load average of {load_at_start:.1f} "
        f"at the start and {os.getloadavg()[0]:.1f} at the end; the run took {minutes:.0f} minutes. OTHER_BUILD "
        "is the build before the last round of speed work (parallel conversion, banded PNG writer, grey SVG "
        f"picture, huge-page buffers). Each figure is the median of {args.repeat} runs, with the smallest and "
        "the largest in brackets. Absolute times change with the machine's load; the ratios, taken pair by pair "
        "or within one process, change much less.", width=99))
    print(body.getvalue(), end="")
    print()
    print(textwrap.fill(
        "For a closer look at one part, `bench/export_times.py --baseline OTHER_BUILD` times the exports alone and "
        "`bench/compare_fabio.py` the reading alone; both print the load average with their tables. The "
        "conversion, the picture, the PNG encoding and the decoding of large frames run on several threads; the "
        "program's own timing lines still give processor time, summed over the threads.", width=99))


if __name__ == "__main__":
    main()
