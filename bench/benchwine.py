"""What the benchmark scripts share: the build folder and a Wine prefix to run
a driver in (the one named by SETUP_WINEPREFIX when it exists, else a
throw-away one made for the run)."""
from __future__ import annotations

import contextlib
import os
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "system"))

from harness.wine import Wine, create_prefix  # noqa: E402


def build_folder() -> Path:
    return Path(os.environ.get("SETUP_BUILD_DIR", REPO / "build"))


@contextlib.contextmanager
def bench_wine(work: Path, build: Path):
    """A started Wine over SETUP_WINEPREFIX, or over a fresh prefix in work
    (about 15 s to make), whose processes are all ended again at the end."""
    prefix = Path(os.environ.get("SETUP_WINEPREFIX", ""))
    made = not (prefix / "system.reg").exists()
    if made:
        prefix = work / "prefix"
    wine = Wine(prefix, os.environ.get("DISPLAY"), build=build)
    try:
        if made:
            create_prefix(prefix, None)
        wine.start()
        yield wine
    finally:
        # Every process of a prefix made here ends before work is removed.
        if made:
            wine.stop()
