"""A whole silent run of setup.exe over 100 prerequisites that are all
installed (detection only), against references measured in the same run:

- time: hyperfine times `wine setup.exe` over 100 prerequisites and over one,
  and `wine` over a do-nothing program with setup.exe's imports and build
  (the bare start that any program like it pays); it prints
  `run / bare start` (goal: 1.1 or less) and what is left per criterion;
- peak working set: launch.exe samples it for the run and for the same
  do-nothing program (which waits a moment, so that the samples see its
  whole peak); goal: 14.5 MiB or less;
- size: setup.exe stripped against its goal of 160 KiB (more in size.py).

/usr/bin/python3 bench/run.py [--rounds N] [--runs N] [--prerequisites N] [--setup FILE]

Every round runs hyperfine once over the three commands (--runs each, after
warm-up runs); the figures are medians over the runs of every round, so that
the load of a shared machine falls on the run and on its reference alike.
--setup times another build of setup.exe (an older one, say) in the same way.
"""
from __future__ import annotations

import argparse
import json
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from benchwine import bench_wine, build_folder  # noqa: E402
from size import GOAL, PRODUCT_FLAGS, build_program, stripped_size, tool  # noqa: E402

from harness.package import Package, ini_text  # noqa: E402

MIB = 1024 * 1024
PEAK_GOAL = 14.5 * MIB
TIME_GOAL = 1.1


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


def package(wine, folder: Path, count: int, marker: Path, setup_exe: Path) -> Package:
    pkg = Package(wine, folder)
    shutil.copy2(setup_exe, pkg.exe)
    pkg.write_ini(ini_text(settings(count, wine.winpath(marker))))
    return pkg


def hyperfine(wine, work: Path, commands: dict[str, list[str]], runs: int) -> dict[str, list[float]]:
    """Seconds of every timed run of each command. The commands' output goes
    to /dev/null and hyperfine's to a file: never a pipe that a wineserver
    could inherit (the server runs already, started before)."""
    export = work / "hyperfine.json"
    args = ["hyperfine", "-N", "--warmup", "3", "--runs", str(runs), "--export-json", str(export)]
    for name, command in commands.items():
        args += ["-n", name, shlex.join(command)]
    with open(work / "hyperfine.txt", "wb") as out:
        subprocess.run(args, stdin=subprocess.DEVNULL, stdout=out, stderr=out, env=wine.env, check=True)
    return {r["command"]: r["times"] for r in json.loads(export.read_text())["results"]}


def ms(seconds: float) -> str:
    return f"{seconds * 1000:.0f} ms"


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--runs", type=int, default=6)
    parser.add_argument("--prerequisites", type=int, default=100)
    parser.add_argument("--setup", type=Path, default=build_folder() / "setup.exe")
    args = parser.parse_args()
    if not shutil.which("hyperfine"):
        sys.exit("hyperfine is missing (apt-get install hyperfine)")
    build = build_folder()
    work = Path(tempfile.mkdtemp(prefix="bench-run-"))
    try:
        size = stripped_size(args.setup, work)
        bare = build_program(work, "do-nothing.exe", PRODUCT_FLAGS + ["-DWAIT_WHEN_ASKED"])
        subprocess.run([tool("strip"), str(bare)], check=True)
        with bench_wine(work, build) as wine:
            folder = wine.drive_c / "bench-run"
            shutil.rmtree(folder, ignore_errors=True)
            folder.mkdir(parents=True)
            marker = folder / "marker.txt"
            marker.write_bytes(b"present")
            many = package(wine, folder / "many", args.prerequisites, marker, args.setup)
            one = package(wine, folder / "one", 1, marker, args.setup)
            bare_copy = folder / bare.name
            shutil.copy2(bare, bare_copy)

            times: dict[str, list[float]] = {"run": [], "one": [], "bare": []}
            commands = {"run": ["wine", str(many.exe)], "one": ["wine", str(one.exe)],
                        "bare": ["wine", str(bare_copy)]}
            peak_run = peak_bare = 0
            for _ in range(args.rounds):
                for name, seconds in hyperfine(wine, work, commands, args.runs).items():
                    times[name] += seconds
                result = many.run(timeout=300)
                assert result.exit_code == 0, result
                peak_run = max(peak_run, result.peak_working_set)
                result = wine.run(bare_copy, "linger", timeout=60)
                assert result.exit_code == 0, result
                peak_bare = max(peak_bare, result.peak_working_set)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    median = {name: statistics.median(values) for name, values in times.items()}
    criteria = args.prerequisites * 3
    runs = len(times["run"])
    print(f"setup.exe: {args.setup}")
    print(f"times, median of {runs} runs each (hyperfine, {args.rounds} rounds):")
    print(f"  whole run, {args.prerequisites} installed prerequisites ({criteria} criteria): {ms(median['run'])}")
    print(f"  whole run, 1 installed prerequisite (3 criteria):     {ms(median['one'])}")
    print(f"  bare start (do-nothing program, setup.exe's imports): {ms(median['bare'])}")
    print(f"  run / bare start: {median['run'] / median['bare']:.2f} (goal: {TIME_GOAL} or less)")
    print(f"  1-prerequisite run / bare start: {median['one'] / median['bare']:.2f}")
    # The prerequisites repeat three criteria, which a detection pass searches
    # once each: what is left is the pass's own bookkeeping.
    print(f"  what each further criterion adds (three repeated, each searched once a pass): "
          f"{(median['run'] - median['one']) * 1e6 / (criteria - 3):.0f} us")
    print("peak working set (launch.exe's samples, the highest of the rounds):")
    print(f"  the run over {args.prerequisites} prerequisites: {peak_run / MIB:.1f} MiB "
          f"(goal: {PEAK_GOAL / MIB} MiB or less)")
    print(f"  the do-nothing program: {peak_bare / MIB:.1f} MiB; run / do-nothing: {peak_run / peak_bare:.2f}")
    print(f"size of setup.exe, stripped: {size} bytes ({size / 1024:.1f} KiB); "
          f"setup.exe / goal of {GOAL // 1024} KiB: {size / GOAL:.2f}")


if __name__ == "__main__":
    main()
