"""A whole run of setup.exe over 100 prerequisites that are all installed
(detection only), against a bare Wine process start in the same run; the peak
memory of setup.exe during that run; and the size of setup.exe.

/usr/bin/python3 bench/run.py [--rounds N] [--prerequisites N]
"""
from __future__ import annotations

import argparse
import shutil
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from common import prefix, release  # noqa: E402

from harness.package import Package, ini_text  # noqa: E402


def settings(count: int, marker: str) -> dict:
    prerequisites = {f"App{i}": f"Installed {i}" for i in range(1, count + 1)}
    sections = {"GeneralOptions": {"Options": "q"}, "PREREQUISITES": prerequisites}
    for i in range(1, count + 1):
        sections[f"App{i}"] = {
            "SetupFile": "never.exe",
            "SearchType1": "5", "SearchString1": "HKLM\\Software\\Microsoft\\Windows",
            "SearchType2": "0", "SearchString2": marker, "VerMin2": "", "VerMax2": "",
            "SearchType3": "7", "SearchString3": "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\ProductName",
        }
    return sections


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--prerequisites", type=int, default=100)
    args = parser.parse_args()
    wine, made = prefix()
    try:
        folder = wine.drive_c / "bench-run"
        shutil.rmtree(folder, ignore_errors=True)
        marker = folder / "marker.txt"
        folder.mkdir(parents=True)
        marker.write_bytes(b"present")
        many = Package(wine, folder / "many")
        many.write_ini(ini_text(settings(args.prerequisites, wine.winpath(marker))))
        one = Package(wine, folder / "one")
        one.write_ini(ini_text(settings(1, wine.winpath(marker))))
        probe = wine.helper("probe.exe")

        runs, singles, bare = [], [], []
        peak = 0
        for _ in range(args.rounds):
            result = many.run(timeout=300)
            assert result.exit_code == 0, result
            runs.append(result.seconds)
            peak = max(peak, result.peak_working_set)
            result = one.run(timeout=300)
            assert result.exit_code == 0, result
            singles.append(result.seconds)
            result = wine.run(probe, "/code:0", timeout=60)
            assert result.exit_code == 0, result
            bare.append(result.seconds)
        best_run, best_single, best_bare = min(runs), min(singles), min(bare)
        criteria = args.prerequisites * 3
        print(f"whole run, {args.prerequisites} installed prerequisites ({criteria} criteria): {best_run * 1000:.0f} ms")
        print(f"whole run, 1 installed prerequisite (3 criteria):       {best_single * 1000:.0f} ms")
        print(f"bare Wine process start (probe.exe):                    {best_bare * 1000:.0f} ms")
        print(f"run / bare start: {best_run / best_bare:.2f}")
        print(f"detection: {(best_run - best_single) * 1e6 / (criteria - 3):.0f} us per criterion")
        print(f"peak working set of setup.exe: {peak / 1024 / 1024:.1f} MiB")
        size = (wine.build / "setup.exe").stat().st_size
        print(f"size of setup.exe: {size} bytes ({size / 1024:.0f} KiB)")
    finally:
        release(wine, made)


if __name__ == "__main__":
    main()
