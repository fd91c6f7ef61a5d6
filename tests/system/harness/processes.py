"""The processes of a Wine prefix, and of a whole test run, found by their
environment; and the end of a prefix that leaves none of them behind.

Every process Wine starts for a prefix (its wineserver, the services, every
Windows program and whatever those start) carries the environment of the
command that started the first of them, WINEPREFIX included, so
/proc/<pid>/environ tells which prefix a process belongs to. The test command
adds a marker of its own to that environment (SETUP_TEST_RUN) and finds
through it whatever outlived the run.

`wineserver -k` alone is not enough: a program that is starting while the
server goes (a self-deleting batch starting ATTRIB, a console program
starting conhost.exe) has handed the server its answer pipe and waits on it;
the server dies without answering, the program holds the pipe's other end
itself, and it waits for ever, long after its prefix's folder is gone.

    python3 processes.py end PREFIX...      ends every process of each prefix
    python3 processes.py check NAME=VALUE [GRACE]   names every process whose
        environment holds NAME=VALUE once GRACE seconds (3) have not seen
        it go, ends them, and exits 1 when there was one
"""
from __future__ import annotations

import dataclasses
import os
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path


@dataclasses.dataclass(frozen=True)
class Process:
    pid: int
    command: str   # its command line, the program's folder left out
    prefix: str    # its WINEPREFIX, "" when it has none

    def __str__(self) -> str:
        return f"pid {self.pid}: {self.command} (prefix {self.prefix or 'none'})"


def _read(pid: str, name: str) -> bytes | None:
    try:
        with open(f"/proc/{pid}/{name}", "rb") as file:
            return file.read()
    except OSError:  # gone meanwhile, another user's, or a kernel thread
        return None


def _describe(pid: str, environ: list[bytes]) -> Process:
    words = (_read(pid, "cmdline") or b"").replace(b"\0", b" ").decode(errors="replace").split()
    if words and words[0].startswith("/"):
        words[0] = os.path.basename(words[0])
    prefix = next((entry[len(b"WINEPREFIX="):].decode(errors="replace") for entry in environ
                   if entry.startswith(b"WINEPREFIX=")), "")
    return Process(int(pid), " ".join(words)[:160] or f"[{(_read(pid, 'comm') or b'').decode().strip()}]", prefix)


def find(wanted: list[bytes]) -> list[Process]:
    """Every live process (other than this one) whose environment holds one of
    the entries wanted ("NAME=VALUE", exactly)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        environ = _read(pid, "environ")
        if not environ:  # a zombie has none: it no longer runs
            continue
        entries = environ.split(b"\0")
        if any(entry in entries for entry in wanted):
            found.append(_describe(pid, entries))
    return found


def _prefix_entries(prefix: Path | str) -> list[bytes]:
    """The WINEPREFIX entries that name this prefix: as given, absolute and
    with its links resolved."""
    forms = {str(prefix), os.path.abspath(prefix), os.path.realpath(prefix)}
    forms |= {form.rstrip("/") + "/" for form in list(forms)}
    return [b"WINEPREFIX=" + os.fsencode(form) for form in sorted(forms)]


def prefix_processes(prefix: Path | str) -> list[Process]:
    return find(_prefix_entries(prefix))


def marked_processes(marker: str) -> list[Process]:
    return find([marker.encode()])


def kill(processes: list[Process], timeout: float = 20) -> list[Process]:
    """Kills them and waits until they are gone; those still there afterwards."""
    for process in processes:
        try:
            os.kill(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + timeout
    left = processes
    while left and time.monotonic() < deadline:
        time.sleep(0.05)
        left = [p for p in left if _read(str(p.pid), "environ")]
    return left


def _quiet(args: list[str], env: dict[str, str], timeout: float) -> None:
    with tempfile.TemporaryFile() as out:
        try:
            subprocess.run(args, stdin=subprocess.DEVNULL, stdout=out, stderr=out, env=env, timeout=timeout)
        except subprocess.TimeoutExpired:
            pass  # whatever is left is killed below


def end_prefix(prefix: Path | str, env: dict[str, str] | None = None, timeout: float = 60) -> None:
    """Ends every process of the prefix: the server is asked to end with its
    programs (it writes the registry files as it goes) and waited for, then
    whatever process of the prefix is still there is killed and waited for.
    Safe for a prefix without a server and for one whose folder is gone."""
    env = dict(env or os.environ)
    env["WINEPREFIX"] = str(prefix)
    if Path(prefix).is_dir():
        _quiet(["wineserver", "-k"], env, timeout)
        _quiet(["wineserver", "-w"], env, timeout)
    # A killed starter may have started a server again before it went: look
    # again until nothing of the prefix is left.
    for _ in range(5):
        processes = prefix_processes(prefix)
        if not processes:
            return
        kill(processes)
    left = prefix_processes(prefix)
    if left:
        raise RuntimeError(f"processes of {prefix} do not end: " + "; ".join(map(str, left)))


def main(argv: list[str]) -> int:
    if len(argv) >= 2 and argv[0] == "end":
        for prefix in argv[1:]:
            end_prefix(prefix)
        return 0
    if len(argv) in (2, 3) and argv[0] == "check" and "=" in argv[1]:
        # Processes that are ending already get a moment to go.
        deadline = time.monotonic() + (float(argv[2]) if len(argv) == 3 else 3)
        left = marked_processes(argv[1])
        while left and time.monotonic() < deadline:
            time.sleep(0.1)
            left = marked_processes(argv[1])
        if not left:
            return 0
        print(f"processes left running ({argv[1]}):")
        for process in left:
            print(f"  {process}")
        kill(left)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
