"""Plans for drivers/queue.exe: installers to launch, the restart settings, and
what the driver reports back (one JSON line per launch, then an end line)."""
from __future__ import annotations

import json
import subprocess
import time
from pathlib import Path

from .wine import Wine

# Exit code of queue.exe when it reached its own end.
DRIVER_END = 77


class QueuePlan:
    def __init__(self, wine: Wine, folder: Path, *, store: str = "InterbootContext", quiet: bool = True,
                 research: bool = False, log: bool = True):
        self.wine = wine
        self.folder = folder
        self.folder.mkdir(parents=True, exist_ok=True)
        self.store = store
        self.quiet = quiet
        self.research = research
        self.log = folder / "queue.log" if log else None
        self.items: list[tuple[str, str, str, int, int, str]] = []
        self.out = folder / "queue.json"
        self.plan = folder / "plan.txt"

    def item(self, installer: Path | str, arguments: str = "", name: str = "Prerequisite", mode: int = 0,
             index: int | None = None, retval: str = "Ret") -> "QueuePlan":
        installer = installer if isinstance(installer, str) else self.wine.winpath(installer)
        self.items.append((installer, arguments, name, mode, len(self.items) if index is None else index, retval))
        return self

    def write(self) -> Path:
        lines = [f"store={self.store}", f"quiet={int(self.quiet)}", f"research={int(self.research)}"]
        if self.log:
            lines.append(f"log={self.wine.winpath(self.log)}")
        lines += ["item=" + "\t".join(str(f) for f in item) for item in self.items]
        self.plan.write_text("\n".join(lines) + "\n", encoding="utf-8")
        return self.plan

    def start(self, env: dict[str, str] | None = None) -> subprocess.Popen:
        """Starts the driver without launch.exe: the restart that Wine performs
        runs in a process of its own, which launch.exe's job would end with it."""
        self.write()
        return self.wine.start_background(self.wine.driver("queue.exe"), self.wine.winpath(self.out),
                                          self.wine.winpath(self.plan), env=env)

    def reports(self) -> tuple[list[dict], dict | None]:
        """The launch lines and the end line (None when the driver did not get there)."""
        lines = [json.loads(l) for l in self.out.read_text().splitlines()] if self.out.exists() else []
        launches = [l for l in lines if "launch" in l]
        ends = [l for l in lines if l.get("end")]
        return launches, (ends[0] if ends else None)


def wait_for_file(path: Path, timeout: float = 60) -> bool:
    deadline = time.monotonic() + timeout
    while not path.exists():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True
