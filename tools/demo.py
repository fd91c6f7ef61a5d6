"""The demo: a real chain of sample prerequisites (called by tools/demo).

Lays out a package as a packager ships one, C:\\Demo\\setup.exe with its
setup.ini and a payload folder, serves a downloadable installer from nginx on
127.0.0.1, runs setup.exe in basic-UI mode under the Xvfb display, saves a
screenshot of its progress dialog, and prints the log and the exit code.
"""
import concurrent.futures
import hashlib
import os
import shutil
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "system"))
from harness.chain import ALWAYS_FOUND, settings_text, wait_for  # noqa: E402
from harness.package import Package, log_text  # noqa: E402
from harness.servers import Nginx  # noqa: E402
from harness.wine import Wine  # noqa: E402

RUNTIME = "{6F1E2B11-0004-4A1A-9A11-000000000004}"  # the sample runtime's product code (delta.msi)

build, out = Path(sys.argv[1]), Path(sys.argv[2])
wine = Wine(out / "prefix", os.environ["DISPLAY"], build)
wine.start()
nginx = Nginx().start()
try:
    # A clean start: the sample runtime is not installed yet.
    wine.command("msiexec", "/x", RUNTIME, "/qn")
    tool = (build / "helpers" / "probe.exe").read_bytes()
    nginx.add("downloads/SampleTool.exe", tool)

    folder = wine.drive_c / "Demo"
    shutil.rmtree(folder, ignore_errors=True)
    pkg = Package(wine, folder)
    pkg.add_file("payload/SampleRuntime.msi", build / "fixtures" / "delta.msi")
    log = folder / "setup.log"
    pkg.write_ini(settings_text(
        {"Options": "b", "ExtractionFolder": "[SETUPEXEDIR]payload", "DownloadFolder": "[TempFolder]DemoDownloads"},
        [("Windows Shell", {"SetupFile": "never.exe", **ALWAYS_FOUND}),
         ("Sample Runtime 4.1", {"SetupFile": "SampleRuntime.msi", "BasicUiCommandLine": "/qn", "Options": "m",
                                 "RetValPropName": "SampleRuntimeResult",
                                 "SearchType1": "3", "SearchString1": RUNTIME, "VerMin1": "4.1"}),
         ("Sample Tool", {"Url": nginx.url("downloads/SampleTool.exe"), "MD5": hashlib.md5(tool).hexdigest(),
                          "BasicUiCommandLine": "/code:0 /sleep:3000", "RetValPropName": "SampleToolResult",
                          "SearchType1": "5", "SearchString1": "HKLM\\Software\\Tarnwick Demo\\Sample Tool"})],
        {"LogFile": wine.winpath(log)}))
    print(f"== running {pkg.exe_win} (basic UI)")
    run = concurrent.futures.ThreadPoolExecutor(1).submit(pkg.run, timeout=300)
    # The tool's installer takes three seconds: time for a picture.
    wait_for(lambda: log.exists() and "Launching file:" in log_text(log) and "SampleTool" in log_text(log), 120)
    time.sleep(1)
    screenshot = out / "progress-dialog.png"
    wine.screenshot(screenshot)
    result = run.result()
    print("== log")
    print(log_text(log))
    print(f"== screenshot of the progress dialog: {screenshot}")
    print(f"== exit code: {result.exit_code}")
finally:
    nginx.close()
    wine.command("msiexec", "/x", RUNTIME, "/qn")
    wine.stop()
