#!/usr/bin/python3
"""Detection of 200 prerequisites with three registry and file criteria each,
against a plain loop of the same Win32 calls over the same keys and files.

Both are timed in one run of build/drivers/detectbench.exe under Wine, round
after round in turn, so the ratio does not depend on the machine. Besides the
three criteria together, each kind is timed alone. Uses the prefix named by
SETUP_WINEPREFIX when it exists, else makes a throw-away one (about 15 s).

    bench/detection.py [--rounds N] [--prerequisites N]
"""
from __future__ import annotations

import argparse
import shutil
import statistics
import sys
import tempfile
from pathlib import Path

from benchwine import bench_wine, build_folder

MEASUREMENTS = [
    ("all", "registry version, registry compared, file version"),
    ("version_value", "registry value as a version (type 2)"),
    ("compared_value", "registry value compared (type 9)"),
    ("file_version", "file version in a range (type 0)"),
]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--prerequisites", type=int, default=200)
    args = parser.parse_args()

    build = build_folder()
    driver = build / "drivers" / "detectbench.exe"
    fixture = build / "fixtures" / "detect_v2.dll"
    if not driver.exists() or not fixture.exists():
        print(f"{driver} or {fixture} is not built (cmake --build build)", file=sys.stderr)
        return 1

    work = Path(tempfile.mkdtemp(prefix="bench-detect-"))
    try:
        with bench_wine(work, build) as wine:
            out = work / "bench.txt"
            result = wine.run(driver, wine.winpath(out), wine.winpath(fixture), str(args.rounds),
                              str(args.prerequisites), timeout=1800)
            if result.exit_code != 0:
                print(f"detectbench failed: {result}", file=sys.stderr)
                return 1
            values = dict(line.split("=", 1) for line in out.read_text().split())
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"{values['prerequisites']} prerequisites, {values['rounds']} rounds, "
          "detection against the same Win32 calls in a plain loop")
    for name, label in MEASUREMENTS:
        detect = [int(t) for t in values[f"{name}_detect_us"].split(",")]
        plain = [int(t) for t in values[f"{name}_plain_us"].split(",")]
        criteria = int(values[f"{name}_criteria"])
        per_detect = sum(detect) / len(detect) / criteria
        per_plain = sum(plain) / len(plain) / criteria
        median = statistics.median(d / p for d, p in zip(detect, plain))
        found = f"{values[f'{name}_installed']}/{values['prerequisites']} found"
        print(f"  {label}: {criteria} criteria, {found}")
        print(f"    detection {per_detect:8.1f} us a criterion, plain calls {per_plain:8.1f} us, "
              f"ratio {per_detect / per_plain:5.2f} (median of rounds {median:5.2f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
