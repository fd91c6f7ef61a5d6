#!/usr/bin/python3
"""Loading the configuration of a settings file of 1,000 prerequisites, against
parsing the same text into a settings document alone.

Both are timed in one run of build/drivers/loadbench.exe under Wine, over the
same text, for a file with property references and the same file without
them, round by round in turn, so the ratios do not depend on the machine.
Uses the prefix named by SETUP_WINEPREFIX when it exists, else makes a
throw-away one (about 15 s).

    bench/config_load.py [--rounds N] [--prerequisites N] [--runs N]
"""
from __future__ import annotations

import argparse
import shutil
import sys
import tempfile
from pathlib import Path

from benchwine import bench_wine, build_folder
from harness.package import ini_bytes


def settings_text(count: int, references: bool = True) -> str:
    """A package as large packagers make them: every kind of source, three
    criteria a prerequisite, and (when asked) property references in half of
    the addresses, which loading expands."""
    lines = ["[GeneralOptions]", "Options=qb", "DownloadFolder=[TempFolder]bench",
             "ExtractionFolder=[TempFolder]bench\\files", "KeepFiles=complete", "PackJars=true",
             "DefaultProdCode={6F0B2C3A-1111-4D2E-9C1B-BENCH}", "ProductVersion=1.2.3.4",
             "[GlobalLaunchConds]", "WinNTVersions=Windows 2000", "WinNTName=NT", "AdminPrivileges=",
             "Office2010App=Word", "[PREREQUISITES]"]
    lines += [f"App{n}=Prerequisite number {n}" for n in range(1, count + 1)]
    for n in range(1, count + 1):
        kind = n % 4
        if kind == 0:
            source = f"SetupFile=redist\\{n}\\setup{n}.exe"
        elif kind == 1:
            folder = "[ProgramFilesFolder]" if references else "ProgramFiles"
            source = f"Url=http://downloads.example.com/{folder}/{n}/setup.exe"
        elif kind == 2:
            host = "%PROCESSOR_ARCHITECTURE%" if references else "x86"
            source = f"Url=https://{host}.example.com/{n}.msi"
        else:
            source = f"OpenSite=http://www.example.com/get/{n}"
        lines += [f"[App{n}]", "VerMin=1.0", "VerMax=9.9", "WinNT64Versions=Windows XP x64", source,
                  f"ExactSize={1000 + n}", "MD5=0123456789abcdef0123456789abcdef", "Operator=1",
                  "CommandLine=/install", "BasicUiCommandLine=/passive /norestart",
                  "NoUiCommandLine=/quiet /norestart", "Options=mx" + ("i" if n % 10 == 0 else ""),
                  f"RetValPropName=RET{n}", f"ParentPrereq=Prerequisite number {max(1, n - 1)}",
                  f"Folder=prereq{n}?setup{n}.exe", "LanguageList=1033;1031"]
        for k in range(1, 4):
            lines += [f"SearchType{k}={k}", f"SearchString{k}=HKLM\\Software\\Vendor\\Product{n}\\Version",
                      f"VerMin{k}=1.0.{k}", f"VerMax{k}=2.0", f"RefContent{k}=ref{k}", f"SearchCmdLine{k}=/check"]
    lines += ["[PREREQ_CHAINER]", "LogFile=", "CleanupFolders="]
    return "\n".join(lines) + "\n"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--prerequisites", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=3,
                        help="driver runs; the least of each figure counts")
    args = parser.parse_args()

    build = build_folder()
    driver = build / "drivers" / "loadbench.exe"
    if not driver.exists():
        print(f"{driver} is not built (cmake --build build)", file=sys.stderr)
        return 1

    variants = [("with property references in addresses", True), ("without property references", False)]
    modes = [("fresh", "every load as a new run of the program, its first folder reference asking the shell"),
             ("kept", "the special-folder answers kept from load to load")]
    work = Path(tempfile.mkdtemp(prefix="bench-config-"))
    # Per mode, the least of every figure over the runs, in microseconds.
    best: dict[str, dict[str, int]] = {mode: {} for mode, _ in modes}
    try:
        with bench_wine(work, build) as wine:
            files = []
            for _label, references in variants:
                files.append(work / f"bench-{references}.ini")
                files[-1].write_bytes(ini_bytes(settings_text(args.prerequisites, references)))
            out = work / "bench.txt"
            for _ in range(max(1, args.runs)):
                for mode, _meaning in modes:
                    result = wine.run(driver, wine.winpath(out), str(args.rounds), mode,
                                      *(wine.winpath(f) for f in files), timeout=600)
                    if result.exit_code != 0:
                        print(f"loadbench failed: {result}", file=sys.stderr)
                        return 1
                    for line in out.read_text().split():
                        key, value = line.split("=", 1)
                        best[mode][key] = min(best[mode].get(key, int(value)), int(value))
            sizes = [f.stat().st_size // 1024 for f in files]
    finally:
        shutil.rmtree(work, ignore_errors=True)

    for mode, meaning in modes:
        figures = best[mode]
        rounds = figures["rounds"]
        print(f"{mode}: {meaning}; {rounds} rounds, best of {max(1, args.runs)} runs")
        loads = []
        for n, (label, _references) in enumerate(variants):
            parse_ms = figures[f"parse_us{n}"] / 1000 / rounds
            load_ms = figures[f"load_us{n}"] / 1000 / rounds
            loads.append(load_ms)
            print(f"  {label}: {figures[f'prerequisites{n}']} prerequisites loaded, "
                  f"{figures[f'sections{n}']} sections, {sizes[n]} KiB")
            print(f"    parse alone (text to document):           {parse_ms:8.2f} ms a round")
            print(f"    load configuration (document to records): {load_ms:8.2f} ms a round")
            print(f"    load / parse:                             {load_ms / parse_ms:8.2f}")
        print(f"  load with references / load without (goal 1.2 or less): {loads[0] / loads[1]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
