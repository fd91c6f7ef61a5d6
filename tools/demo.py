"""The demo: a real chain of sample prerequisites (called by tools/demo).

Lays out the demo's package (tests/system/harness/demo.py) at C:\\Demo,
serves its downloadable installer from nginx on 127.0.0.1, runs setup.exe in
basic-UI mode under the Xvfb display, saves a screenshot of its progress
dialog while the sample tool installs, and prints the log and the exit code.
At the end it removes what the run installed, so that the next run is alike.
Exits 0 when setup.exe did.
"""
import concurrent.futures
import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "system"))
from harness.chain import wait_for  # noqa: E402
from harness.demo import lay_out, remove_installed  # noqa: E402
from harness.package import log_text  # noqa: E402
from harness.servers import Nginx  # noqa: E402
from harness.wine import Wine  # noqa: E402


def main(build: Path, out: Path) -> int:
    wine = Wine(out / "prefix", os.environ["DISPLAY"], build)
    wine.start()
    nginx = Nginx().start()
    try:
        remove_installed(wine)  # a clean start, also after an interrupted run
        demo = lay_out(wine, nginx, wine.drive_c / "Demo", pause_ms=3000)
        print(f"== running {demo.package.exe_win} (basic UI)")
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            run = pool.submit(demo.package.run, timeout=300)
            # The tool takes three seconds before it installs: time for a picture.
            launched = f"\\DemoDownloads\\{demo.tool_name}"
            wait_for(lambda: run.done() or (demo.log.exists() and launched in log_text(demo.log)), 120)
            time.sleep(1)
            screenshot = out / "progress-dialog.png"
            wine.screenshot(screenshot)
            result = run.result()
        print("== log")
        print(log_text(demo.log))
        print(f"== screenshot of the progress dialog: {screenshot}")
        print(f"== exit code: {result.exit_code}")
        return 0 if result.exit_code == 0 else 1
    finally:
        nginx.close()
        remove_installed(wine)
        wine.stop()


if __name__ == "__main__":
    sys.exit(main(Path(sys.argv[1]), Path(sys.argv[2])))
