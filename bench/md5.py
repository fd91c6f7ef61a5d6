"""FileMd5Hex against md5sum on the same 256 MB file (cached), best of five.

Prints both throughputs and their ratio (goal: FileMd5Hex >= 0.9 x md5sum).
FileMd5Hex is timed inside the driver around the call alone, so Wine's start
does not count; md5sum is timed as a whole process.
"""
import json
import os
import tempfile
from pathlib import Path

from common import best_of, prefix, release, wall

SIZE = 256 * 1024 * 1024


def main() -> None:
    wine, made = prefix()
    try:
        folder = Path(tempfile.mkdtemp(prefix="bench-md5-", dir=wine.drive_c))
        data = folder / "data.bin"
        with open(data, "wb") as f:
            f.write(os.urandom(SIZE))
        out = folder / "md5.json"

        def ours() -> float:
            assert wine.run(wine.build / "drivers" / "md5.exe", wine.winpath(out), wine.winpath(data)).exit_code == 0
            return json.loads(out.read_text().splitlines()[-1])["ms"] / 1000

        wall(["md5sum", str(data)])  # into the page cache
        reference = best_of(5, lambda: wall(["md5sum", str(data)]))
        measured = best_of(5, ours)
        ref_digest = os.popen(f"md5sum {data}").read().split()[0]
        print(f"md5sum      {SIZE / reference / 1e6:8.1f} MB/s")
        print(f"FileMd5Hex  {SIZE / measured / 1e6:8.1f} MB/s  (digest {'agrees' if json.loads(out.read_text().splitlines()[-1])['digest'] == ref_digest else 'DIFFERS'})")
        print(f"ratio FileMd5Hex/md5sum = {reference / measured:.2f}  (goal >= 0.90)")
    finally:
        import shutil
        shutil.rmtree(folder, ignore_errors=True)
        release(wine, made)


if __name__ == "__main__":
    main()
