"""Runs killed (SIGKILL) while they log: each leaves its lines whole, the next
run's banner starts on a line of its own, and the file still reads as the
runs it holds, line by line."""
import os
import random
import re
import signal
import time

from harness.chain import ALWAYS_FOUND, settings_text
from harness.package import Package

PRESENT = 1000  # enough lines that a kill lands while the run logs
KILLS = 10

STAMP = r"\d{4}-\d{2}-\d{2} @\d{2}:\d{2}:\d{2}-"
HEAD = re.compile(r"\r\n<< Tarnwick \(x86\) Log >>\r\n<< OS Version: [^\r\n]* >> \r\n\r\n")
LINE = re.compile(STAMP + r"([^\r\n]*)\r\n")
CLOSING = "=====================End of Log=====================\r\n"


def parse_runs(data: bytes) -> list[tuple[list[str], bool]]:
    """The runs a log holds: each one's messages and whether it closed. Fails
    on any byte that is not part of a banner or of a whole line."""
    assert data[:2] == b"\xff\xfe"
    text = data[2:].decode("utf-16-le")
    runs, at = [], 0
    while at < len(text):
        head = HEAD.match(text, at)
        assert head, f"no banner at character {at}: {text[max(0, at - 80):at + 80]!r}"
        at = head.end()
        lines, closed = [], False
        while not closed and (line := LINE.match(text, at)):
            at = line.end()
            if line.group(1) + "\r\n" == CLOSING and text.startswith("\r\n", at):
                at, closed = at + 2, True
            else:
                lines.append(line.group(1))
        runs.append((lines, closed))
    return runs


def package(wine, folder, settings):
    """A package of its own for each run: a run that ends hands its program to
    a batch file that deletes it as soon as it no longer runs, and its
    settings file is gone at once."""
    pkg = Package(wine, folder, exe_name="logkill.exe")
    pkg.write_ini(settings)
    return pkg


def run_until(wine, pkg, log, size):
    """Starts the program and kills it once the log has reached size bytes;
    its exit status (-SIGKILL when it was killed) and the log's size then."""
    process = wine.start_background(pkg.exe)
    try:
        deadline = time.monotonic() + 60
        while process.poll() is None and time.monotonic() < deadline:
            if log.stat().st_size >= size:
                os.kill(process.pid, signal.SIGKILL)
                break
    finally:
        if process.poll() is None:
            process.kill()
        code = process.wait(30)
    return code, log.stat().st_size


def test_runs_killed_while_logging_leave_only_whole_lines(wine, workdir):
    log = workdir / "setup.log"
    settings = settings_text(
        {"Options": "q"},
        [(f"Present {i}", {"SetupFile": "never.exe", **ALWAYS_FOUND}) for i in range(PRESENT)],
        {"LogFile": wine.winpath(log)})
    assert package(wine, workdir / "first", settings).run(timeout=120).exit_code == 0
    (reference, closed), = parse_runs(log.read_bytes())
    assert closed and len(reference) > 2 * PRESENT
    run_size = log.stat().st_size - 2

    # Kills at moments spread over the logging: one in each tenth of a run's
    # bytes, at a random place in it.
    rng = random.Random()
    ends = []
    for k in range(KILLS):
        start = log.stat().st_size
        share = 0.03 + 0.92 * (k + rng.random()) / KILLS
        pkg = package(wine, workdir / f"killed{k}", settings)
        ends.append(run_until(wine, pkg, log, start + int(share * run_size)) + (start,))
    assert all(code == -signal.SIGKILL for code, _, _ in ends), f"a run ended before it was killed: {ends}"
    assert package(wine, workdir / "last", settings).run(timeout=120).exit_code == 0

    runs = parse_runs(log.read_bytes())
    assert len(runs) == KILLS + 2
    assert runs[0] == (reference, True) and runs[-1] == (reference, True)
    for lines, closed in runs[1:-1]:
        # Each killed run logged what a whole run logs, up to where it died.
        assert not closed and lines == reference[:len(lines)]
