"""Lays out the demo package and runs setup.exe on it (called by tools/demo)."""
import shutil
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "system"))
from harness.package import Package, log_text  # noqa: E402
from harness.wine import Wine  # noqa: E402

build, out = Path(sys.argv[1]), Path(sys.argv[2])
wine = Wine(Path(out / "prefix"), None, build)
import os  # noqa: E402
wine.env["DISPLAY"] = os.environ["DISPLAY"]
wine.start()
try:
    folder = wine.drive_c / "Demo"
    shutil.rmtree(folder, ignore_errors=True)
    pkg = Package(wine, folder, "setup.exe")
    pkg.write_ini({
        "GeneralOptions": {"Options": "b"},
        "PREREQ_CHAINER": {"LogFile": "setup.log"},
    })
    print(f"== running {pkg.exe_win}")
    result = pkg.run(timeout=300)
    print("== log")
    print(log_text(folder / "setup.log"))
    print(f"== exit code: {result.exit_code}")
finally:
    wine.stop()
