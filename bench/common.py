"""What the benchmark scripts share: the build, a Wine prefix to run in, and
timing helpers. Run the scripts with /usr/bin/python3 from anywhere."""
from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "system"))

from harness.wine import Wine, build_dir, create_prefix  # noqa: E402


def prefix() -> tuple[Wine, Path | None]:
    """The prefix named by SETUP_WINEPREFIX when it exists, else a fresh one
    (stopped and removed by `release`)."""
    named = Path(os.environ.get("SETUP_WINEPREFIX", ""))
    made = None
    if (named / "system.reg").exists():
        path = named
    else:
        made = Path(tempfile.mkdtemp(prefix="setup-bench-"))
        path = made / "prefix"
        print("making a Wine prefix ...", flush=True)
    wine = Wine(path, os.environ.get("DISPLAY"), build_dir())
    try:
        if made:
            create_prefix(path, None)
        wine.start()
    except BaseException:
        release(wine, made)
        raise
    return wine, made


def release(wine: Wine, made: Path | None) -> None:
    """Ends every process of a prefix made by `prefix`, then removes it."""
    if made:
        wine.stop()
        shutil.rmtree(made, ignore_errors=True)


def best_of(runs: int, measure) -> float:
    """The shortest of several runs (seconds): the least disturbed one."""
    return min(measure() for _ in range(runs))


def wall(args: list[str]) -> float:
    start = time.perf_counter()
    subprocess.run(args, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start
