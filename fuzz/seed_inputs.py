#!/usr/bin/env python3
"""Turns fixture files (as the tests keep them with XELPOR_FIXTURE_DUMP) into candidate inputs
of each fuzz target, in the input layout that target expects.

    fuzz/seed_inputs.py FIXTURE_FOLDER CANDIDATE_FOLDER
"""
import os
import sys

CBF_MARKER = b"\x0d\x0a\x0d\x0a\x0c\x1a\x04"


def main():
    source, target = sys.argv[1], sys.argv[2]
    out = {}

    def add(fuzzer, name, data):
        folder = os.path.join(target, fuzzer)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        out[fuzzer] = out.get(fuzzer, 0) + 1

    for name in sorted(os.listdir(source)):
        with open(os.path.join(source, name), "rb") as f:
            content = f.read()
        # Any file start is a header candidate; the readers look at 8192 bytes at most.
        add("header_fuzzer", name, content[:8192])
        # Mode 0: the header the readers find in the content; mode 6 adds every verbose line.
        add("read_data_fuzzer", name, b"\x00" + content[:16384])
        if len(content) <= 4096:
            add("read_data_fuzzer", name + "-verbose", b"\x06" + content)
        # Prediction and spot files: any small fixture, in both forms; the merge keeps the ones
        # that reach the readers' code.
        if len(content) <= 65536:
            add("prediction_file_fuzzer", name + "-text", b"\x00" + content)
            add("prediction_file_fuzzer", name + "-binary", b"\x01" + content)
            add("spot_file_fuzzer", name, content)
        at = content.find(CBF_MARKER)
        if at >= 0:
            # All values wanted, aligned output, starting sum 0, then the compressed stream.
            add("byte_offset_fuzzer", name, b"\xff\xff\x00" + bytes(8) + content[at + 8:at + 8 + 16384])
    for fuzzer, n in sorted(out.items()):
        print(f"{fuzzer}: {n} candidates")


if __name__ == "__main__":
    main()
