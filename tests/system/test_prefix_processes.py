"""Ending a prefix leaves none of its processes, and the test command's last
check finds and names whatever a run left running."""
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

from harness.chain import wait_for
from harness.processes import marked_processes, prefix_processes

PROCESSES = Path(__file__).resolve().parent / "harness" / "processes.py"


def stray(env: dict[str, str]) -> subprocess.Popen:
    """A process of the prefix that its server does not know, as a program
    that was starting when the server went is: `wineserver -k` never ends it."""
    return subprocess.Popen(["sleep", "600"], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def test_stopping_a_prefix_ends_its_wine_processes_and_the_strays(private_wine):
    wine = private_wine
    sleeper = wine.start_background(wine.helper("probe.exe"), "/sleep:600000")
    left = stray(wine.env)
    try:
        assert wait_for(lambda: any("probe.exe" in p.command for p in prefix_processes(wine.prefix)), 60)
        commands = " | ".join(p.command for p in prefix_processes(wine.prefix))
        assert "wineserver" in commands and "services.exe" in commands and "sleep 600" in commands
        wine.stop()
        assert left.wait(timeout=30) == -signal.SIGKILL
        assert sleeper.wait(timeout=30) is not None
        assert prefix_processes(wine.prefix) == []
    finally:
        left.kill()
        left.wait()


def check(marker: str, grace: str = "0") -> subprocess.CompletedProcess:
    env = {k: v for k, v in os.environ.items() if k != "SETUP_TEST_RUN"}
    return subprocess.run([sys.executable, str(PROCESSES), "check", marker, grace], env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)


def test_the_last_check_names_what_was_left_with_its_prefix_and_ends_it(tmp_path):
    value = f"check-{os.getpid()}-{time.monotonic_ns()}"
    prefix = tmp_path / "prefix"
    left = stray({**os.environ, "SETUP_TEST_RUN": value, "WINEPREFIX": str(prefix)})
    try:
        assert [p.pid for p in marked_processes(f"SETUP_TEST_RUN={value}")] == [left.pid]
        # A marker that only begins alike is another run's.
        assert check(f"SETUP_TEST_RUN={value[:-1]}").returncode == 0
        found = check(f"SETUP_TEST_RUN={value}")
        assert found.returncode == 1
        assert f"pid {left.pid}: sleep 600 (prefix {prefix})" in found.stdout
        assert left.wait(timeout=30) == -signal.SIGKILL
        assert check(f"SETUP_TEST_RUN={value}").returncode == 0
    finally:
        left.kill()
        left.wait()
