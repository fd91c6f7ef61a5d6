"""Detection runs through drivers/detect.exe: settings files with prerequisites
and their criteria, the driver copied into a package folder (so that its own
folder is the program's folder), its JSON report and its log."""
from __future__ import annotations

import dataclasses
import json
import shutil
from pathlib import Path

from .package import ini_bytes, log_lines
from .wine import Wine

# Prerequisite states stored by detection.
INSTALLED, FROM_PACKAGE, DOWNLOAD, FROM_SITE, WRONG_OS = 0, 1, 2, 3, 4

STATE_TEXT = {
    INSTALLED: "An acceptable version was found.",
    FROM_PACKAGE: "No acceptable version found. It must be installed from package.",
    DOWNLOAD: "No acceptable version found. It must be downloaded.",
    FROM_SITE: "No acceptable version found. It must be downloaded manually from a site.",
}


@dataclasses.dataclass
class Criterion:
    type: int
    string: str
    vermin: str | None = None
    vermax: str | None = None
    ref: str | None = None
    cmdline: str | None = None


@dataclasses.dataclass
class Prerequisite:
    name: str
    criteria: list[Criterion] = dataclasses.field(default_factory=list)
    operator: int | None = 0
    options: str = ""
    source: tuple[str, str] = ("SetupFile", "missing.exe")
    extra: dict[str, str] = dataclasses.field(default_factory=dict)  # LanguageList, WinNT64Versions, ...

    def section(self) -> list[tuple[str, str]]:
        pairs = [self.source, ("Options", self.options)]
        if self.operator is not None:
            pairs.append(("Operator", str(self.operator)))
        pairs += list(self.extra.items())
        for k, c in enumerate(self.criteria, start=1):
            pairs += [(f"SearchType{k}", str(c.type)), (f"SearchString{k}", c.string)]
            for key, value in (("VerMin", c.vermin), ("VerMax", c.vermax), ("RefContent", c.ref),
                               ("SearchCmdLine", c.cmdline)):
                if value is not None:
                    pairs.append((f"{key}{k}", value))
        return pairs


@dataclasses.dataclass
class Report:
    extraction: str
    prerequisites: list[dict]
    log: list[str]

    @property
    def states(self) -> list[int]:
        return [p["state"] for p in self.prerequisites]

    @property
    def redetected(self) -> list[int]:
        return [p["redetected"] for p in self.prerequisites]

    def criteria(self, index: int = 0) -> list[dict]:
        return self.prerequisites[index]["criteria"]


class DetectionPackage:
    """A package folder holding detect.exe and the settings file it reads."""

    def __init__(self, wine: Wine, folder: Path):
        self.wine = wine
        self.folder = folder
        self.folder.mkdir(parents=True, exist_ok=True)
        self.exe = folder / "detect.exe"
        shutil.copy2(wine.driver("detect.exe"), self.exe)
        self.ini = folder / "detect.ini"
        self.out = folder / "detect.json"
        self.log = folder / "detect.log"

    def write(self, prerequisites: list[Prerequisite], general: dict[str, str] | None = None,
              log: bool = True) -> None:
        lines = ["[GeneralOptions]"] + [f"{k}={v}" for k, v in (general or {"Options": "q"}).items()]
        lines.append("[PREREQUISITES]")
        lines += [f"App{n}={p.name}" for n, p in enumerate(prerequisites, start=1)]
        for n, p in enumerate(prerequisites, start=1):
            lines.append(f"[App{n}]")
            lines += [f"{k}={v}" for k, v in p.section()]
        lines += ["[PREREQ_CHAINER]", f"LogFile={self.wine.winpath(self.log) if log else ''}"]
        self.ini.write_bytes(ini_bytes("\n".join(lines) + "\n"))

    def run(self, prerequisites: list[Prerequisite], mode: str = "", general: dict[str, str] | None = None,
            env: dict[str, str] | None = None, timeout: float = 60) -> Report:
        self.write(prerequisites, general)
        for stale in (self.out, self.log):
            stale.unlink(missing_ok=True)
        args = [self.wine.winpath(self.out), self.wine.winpath(self.ini)] + ([mode] if mode else [])
        result = self.wine.run(self.exe, *args, env=env, timeout=timeout)
        assert result.exit_code == 0, result
        data = json.loads(self.out.read_text(encoding="utf-8"))
        log = [line for line in log_lines(self.log) if not line.startswith("=====")] if self.log.exists() else []
        return Report(data["extraction"], data["prerequisites"], log)


def searched(name: str, state: int) -> list[str]:
    """The two log lines of one detection that ran its search."""
    return [f"Searching for:{name}", f"Search result:{STATE_TEXT[state]}"]
