"""Settings for whole runs of setup.exe: prerequisites, their criteria, and
reading back what a run did (log lines, the registry record, files)."""
from __future__ import annotations

import json
import time
from pathlib import Path

from .package import Package, log_lines

# Criteria that certainly fail or hold in any prefix.
NEVER_FOUND = {"SearchType1": "5", "SearchString1": "HKLM\\Software\\SetupTestsNoSuchKey\\Really"}
ALWAYS_FOUND = {"SearchType1": "5", "SearchString1": "HKLM\\Software\\Microsoft"}

OUTCOME = "After running prerequisites we have:  Reboot was required="


def settings_text(general: dict | None = None, prerequisites: list[tuple[str, dict]] = (),
                  chainer: dict | None = None, extra: str = "") -> str:
    lines = []
    if general is not None:
        lines.append("[GeneralOptions]")
        lines += [f"{k}={v}" for k, v in general.items()]
    if prerequisites:
        lines.append("[PREREQUISITES]")
        lines += [f"App{i}={name}" for i, (name, _) in enumerate(prerequisites, 1)]
        for i, (_, keys) in enumerate(prerequisites, 1):
            lines.append(f"[App{i}]")
            lines += [f"{k}={v}" for k, v in keys.items()]
    if chainer is not None:
        lines.append("[PREREQ_CHAINER]")
        lines += [f"{k}={v}" for k, v in chainer.items()]
    return "\n".join(lines) + "\n" + extra


def messages(log: Path) -> list[str]:
    """The logged messages, without the closing line."""
    return [m for m in log_lines(log) if not m.startswith("=====")]


def installer(pkg: Package, name: str = "inst.exe") -> Path:
    """probe.exe copied into the package as an installer."""
    return pkg.add_file(name, pkg.wine.helper("probe.exe"))


def records(path: Path) -> list[dict]:
    if not path.exists():
        return []
    return [json.loads(line) for line in path.read_text(encoding="utf-8").splitlines() if line.strip()]


def wait_for(predicate, timeout: float = 30, step: float = 0.05) -> bool:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def interboot(wine) -> dict | None:
    """HKCU\\InterbootContext as {name: text}, or None when the key is missing."""
    data = wine.reg_query(r"HKCU\InterbootContext", view=32)
    if not data["exists"]:
        return None
    return {name: raw.decode("utf-16-le").rstrip("\x00") for name, (_, raw) in data["values"].items()}


def find_progress_dialog(wine, timeout: float = 30) -> dict | None:
    """The progress dialog ("Tarnwick Setup" with its bar, control 1035); the
    wait dialog before it has the same caption and class but no bar."""
    found: dict = {}

    def probe():
        window = wine.find_window("Tarnwick Setup", "#32770", timeout_ms=1000)
        if not window:
            return False
        rc, info = wine.winctl("info", str(window["hwnd"]))
        if rc == 0 and any(child["id"] == 1035 for child in info.get("children", [])):
            found.update(window)
            return True
        return False

    return found if wait_for(probe, timeout=timeout, step=0.1) else None
