#!/usr/bin/env python3
"""Checks, from what CTest itself knows, that every test carries its group's label and the whole
environment it was given: `ctest -L GROUP` then runs the group, and no variable is dropped.

Usage: test_properties.py BUILD_DIR EXPECTED_ENVIRONMENT_ENTRY...
"""
import json
import subprocess
import sys

GROUPS = {"imageio", "view", "app", "e2e", "demo", "regression", "bench", "build"}


def main():
    build, expected = sys.argv[1], sys.argv[2:]
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                             capture_output=True, text=True).stdout
    tests = json.loads(listing)["tests"]
    faults = []
    groups = {}
    for test in tests:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        labels = properties.get("LABELS", [])
        if len(labels) != 1 or labels[0] not in GROUPS:
            faults.append(f"{test['name']}: labels {labels}")
            continue
        groups[labels[0]] = groups.get(labels[0], 0) + 1
        if labels[0] in ("bench", "build"):
            continue
        environment = properties.get("ENVIRONMENT", [])
        if environment != expected:
            faults.append(f"{test['name']}: environment {environment}, expected {expected}")
    for line in faults[:20]:
        print(line)
    print(f"{len(tests)} tests; by label: {dict(sorted(groups.items()))}; {len(faults)} faults")
    # A group whose tests were all lost would leave no fault above.
    missing = sorted({"imageio", "view", "app", "e2e", "demo"} - set(groups))
    if missing:
        print(f"no test carries the label of {missing}")
    return 1 if faults or missing else 0


if __name__ == "__main__":
    sys.exit(main())
