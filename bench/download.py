"""Downloads on the loopback interface, best of seven each: the Downloader
(fetch driver) against a plain synchronous WinINet loop of our own
(inetloop.exe) under the same Wine, reading 51200-byte blocks as the
Downloader's blocks are, and against curl.

- HTTP: a 256 MB file from nginx. Goal: Downloader / plain synchronous loop
  of 0.9 or more. Also shown: the asynchronous loop that asks
  InternetQueryDataAvailable before every read (what the Downloader did
  before it took what had arrived): Wine never reports more than 8 KiB
  there, so that loop makes about eight times the calls.
- FTP: a 64 MB file from pyftpdlib, the Downloader against the same kind of
  plain synchronous loop (a passive login, FtpOpenFileW, 51200-byte reads).

The programs take turns, round after round, so that other work on a shared
machine weighs on each alike; every figure is the best of its rounds. The
Windows programs time themselves from opening WinINet to closing it; curl is
timed as a whole process. Every run writes the whole file to disk.
"""
import json
import logging
import os
import shutil
import tempfile
from pathlib import Path

from common import prefix, release, wall
from harness.servers import FtpServer, Nginx

HTTP_SIZE = 256 * 1024 * 1024
FTP_SIZE = 64 * 1024 * 1024
RUNS = 7


def best_in_turns(measures: dict) -> dict:
    """The shortest time of each measure (seconds), all taking turns."""
    best = {name: float("inf") for name in measures}
    for _ in range(RUNS):
        for name, measure in measures.items():
            best[name] = min(best[name], measure())
    return best


def main() -> None:
    logging.getLogger("pyftpdlib").addHandler(logging.NullHandler())  # no line per transfer
    wine, made = prefix()
    nginx = Nginx().start()
    ftp = FtpServer().start()
    folder = Path(tempfile.mkdtemp(prefix="bench-dl-", dir=wine.drive_c))
    try:
        with open(nginx.root / "big.bin", "wb") as f:
            f.write(os.urandom(HTTP_SIZE))
        ftp.add("big.bin", os.urandom(FTP_SIZE))
        http_url, ftp_url = nginx.url("big.bin"), ftp.url("big.bin")
        out = folder / "out.json"

        def curl() -> float:
            return wall(["curl", "-s", "-o", str(folder / "curl.bin"), http_url])

        def downloader(url: str, size: int) -> float:
            target = folder / "fetch.bin"
            target.unlink(missing_ok=True)
            assert wine.run(wine.build / "drivers" / "fetch.exe", wine.winpath(out), url,
                            wine.winpath(target), timeout=300).exit_code == 0
            (d,) = json.loads(out.read_text().splitlines()[-1])["downloads"]
            assert d["result"] == 0 and target.stat().st_size == size, d
            return d["ms"] / 1000

        def loop(mode: str, url: str, size: int) -> float:
            assert wine.run(wine.helper("inetloop.exe"), wine.winpath(out), mode, url,
                            wine.winpath(folder / "loop.bin"), timeout=300).exit_code == 0
            d = json.loads(out.read_text().splitlines()[-1])
            assert d["ok"] and d["bytes"] == size, d
            return d["ms"] / 1000

        curl()  # the file into the page cache
        http = best_in_turns({"curl": curl,
                              "plain loop": lambda: loop("http", http_url, HTTP_SIZE),
                              "query-then-read loop": lambda: loop("http-async", http_url, HTTP_SIZE),
                              "Downloader": lambda: downloader(http_url, HTTP_SIZE)})
        ftp_times = best_in_turns({"plain loop": lambda: loop("ftp", ftp_url, FTP_SIZE),
                                   "Downloader": lambda: downloader(ftp_url, FTP_SIZE)})
        for name, seconds in http.items():
            print(f"HTTP {name:21s} {HTTP_SIZE / seconds / 1e6:8.1f} MB/s")
        for name, seconds in ftp_times.items():
            print(f"FTP  {name:21s} {FTP_SIZE / seconds / 1e6:8.1f} MB/s")
        ours = http["Downloader"]
        print(f"Downloader / plain synchronous loop (51200-byte blocks) = {http['plain loop'] / ours:.2f}"
              "  (goal >= 0.90)")
        print(f"Downloader / query-then-read loop                        = {http['query-then-read loop'] / ours:.2f}")
        print(f"Downloader / curl                                        = {http['curl'] / ours:.2f}")
        print(f"FTP: Downloader / plain synchronous loop (51200-byte blocks) = "
              f"{ftp_times['plain loop'] / ftp_times['Downloader']:.2f}")
    finally:
        ftp.close()
        nginx.close()
        shutil.rmtree(folder, ignore_errors=True)
        release(wine, made)


if __name__ == "__main__":
    main()
