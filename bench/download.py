"""A 256 MB download from nginx on the loopback interface, best of three:
the Downloader (fetch driver) against curl, and against a minimal WinINet
read loop of our own (inetloop.exe) under the same Wine.

Prints the throughputs and the ratios (goal: Downloader >= 0.9 x the loop).
The two Windows programs time themselves from opening WinINet to closing it;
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

        def loop() -> float:
            assert wine.run(wine.helper("inetloop.exe"), wine.winpath(out), "http", url,
                            wine.winpath(folder / "loop.bin"), timeout=300).exit_code == 0
            d = json.loads(out.read_text().splitlines()[-1])
            assert d["ok"] and d["bytes"] == SIZE, d
            return d["ms"] / 1000

        curl()  # the file into the page cache
        results = {"curl": best_of(3, curl), "WinINet loop": best_of(3, loop), "Downloader": best_of(3, downloader)}
        for name, seconds in results.items():
            print(f"{name:13s} {SIZE / seconds / 1e6:8.1f} MB/s")
        print(f"ratio Downloader/WinINet loop = {results['WinINet loop'] / results['Downloader']:.2f}  (goal >= 0.90)")
        print(f"ratio Downloader/curl         = {results['curl'] / results['Downloader']:.2f}")
    finally:
        nginx.close()
        shutil.rmtree(folder, ignore_errors=True)
        release(wine, made)


if __name__ == "__main__":
    main()
