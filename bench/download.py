"""A 256 MB download from nginx on the loopback interface, best of five:
the Downloader (fetch driver) against curl and against two minimal WinINet
read loops of our own (inetloop.exe) under the same Wine:

- "async loop": the WinINet calls the downloader makes and nothing else (an
  asynchronous handle, InternetQueryDataAvailable, then InternetReadFile of
  the bytes available, at most 51200). The goal: Downloader >= 0.9 x this.
- "plain loop": synchronous 64 KB reads without asking what is available.
  Wine's InternetQueryDataAvailable never reports more than its own 8 KB
  buffer, so every loop that reads what it reports makes eight times the
  calls of this one; the ratio shows what that costs on this platform.

The Windows programs time themselves from opening WinINet to closing it;
curl is timed as a whole process. Every run writes the whole file to disk.
"""
import json
import os
import shutil
import tempfile
from pathlib import Path

from common import best_of, prefix, release, wall
from harness.servers import Nginx

SIZE = 256 * 1024 * 1024


def main() -> None:
    wine, made = prefix()
    nginx = Nginx().start()
    folder = Path(tempfile.mkdtemp(prefix="bench-dl-", dir=wine.drive_c))
    try:
        with open(nginx.root / "big.bin", "wb") as f:
            f.write(os.urandom(SIZE))
        url = nginx.url("big.bin")
        out = folder / "out.json"

        def curl() -> float:
            return wall(["curl", "-s", "-o", str(folder / "curl.bin"), url])

        def downloader() -> float:
            target = folder / "fetch.bin"
            target.unlink(missing_ok=True)
            assert wine.run(wine.build / "drivers" / "fetch.exe", wine.winpath(out), url,
                            wine.winpath(target), timeout=300).exit_code == 0
            (d,) = json.loads(out.read_text().splitlines()[-1])["downloads"]
            assert d["result"] == 0 and target.stat().st_size == SIZE, d
            return d["ms"] / 1000

        def loop(mode: str) -> float:
            assert wine.run(wine.helper("inetloop.exe"), wine.winpath(out), mode, url,
                            wine.winpath(folder / "loop.bin"), timeout=300).exit_code == 0
            d = json.loads(out.read_text().splitlines()[-1])
            assert d["ok"] and d["bytes"] == SIZE, d
            return d["ms"] / 1000

        curl()  # the file into the page cache
        results = {"curl": best_of(5, curl), "plain loop": best_of(5, lambda: loop("http")),
                   "async loop": best_of(5, lambda: loop("http-async")), "Downloader": best_of(5, downloader)}
        for name, seconds in results.items():
            print(f"{name:11s} {SIZE / seconds / 1e6:8.1f} MB/s")
        ours = results["Downloader"]
        print(f"ratio Downloader/async loop = {results['async loop'] / ours:.2f}  (goal >= 0.90)")
        print(f"ratio Downloader/plain loop = {results['plain loop'] / ours:.2f}")
        print(f"ratio Downloader/curl       = {results['curl'] / ours:.2f}")
    finally:
        nginx.close()
        shutil.rmtree(folder, ignore_errors=True)
        release(wine, made)


if __name__ == "__main__":
    main()
