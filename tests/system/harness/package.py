"""Package folders: setup.exe under any name beside its UTF-16LE settings file."""
from __future__ import annotations

import re
import shutil
from pathlib import Path

from .wine import RunResult, Wine


def ini_bytes(text: str, bom: bool = True) -> bytes:
    """Settings text as the packager's tools write it: CR LF lines, UTF-16LE, BOM."""
    text = text.replace("\r\n", "\n").replace("\n", "\r\n")
    return (b"\xff\xfe" if bom else b"") + text.encode("utf-16-le")


def ini_text(sections: dict[str, dict[str, str] | list[tuple[str, str]]]) -> str:
    lines = []
    for name, pairs in sections.items():
        lines.append(f"[{name}]")
        items = pairs.items() if isinstance(pairs, dict) else pairs
        lines.extend(f"{k}={v}" for k, v in items)
    return "\n".join(lines) + "\n"


class Package:
    """A folder holding a copy of setup.exe (named as the test wishes) and its files."""

    def __init__(self, wine: Wine, folder: Path, exe_name: str = "setup.exe"):
        self.wine = wine
        self.folder = folder
        self.folder.mkdir(parents=True, exist_ok=True)
        self.exe = folder / exe_name
        shutil.copy2(wine.build / "setup.exe", self.exe)

    @property
    def win(self) -> str:
        return self.wine.winpath(self.folder)

    @property
    def exe_win(self) -> str:
        return self.wine.winpath(self.exe)

    @property
    def ini(self) -> Path:
        stem = self.exe.name.rsplit(".", 1)[0] if "." in self.exe.name else self.exe.name
        return self.folder / (stem + ".ini")

    def write_ini(self, content: str | bytes | dict, bom: bool = True) -> Path:
        if isinstance(content, dict):
            content = ini_text(content)
        data = content if isinstance(content, bytes) else ini_bytes(content, bom)
        self.ini.write_bytes(data)
        return self.ini

    def add_file(self, relative: str, data: bytes | Path) -> Path:
        target = self.folder / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(data, Path):
            shutil.copy2(data, target)
        else:
            target.write_bytes(data)
        return target

    def run(self, *args: str, timeout: float = 60, env: dict | None = None) -> RunResult:
        return self.wine.run(self.exe, *args, timeout=timeout, env=env)


# --- the log file -------------------------------------------------------------

TIMESTAMP = re.compile(r"\d{4}-\d{2}-\d{2} @\d{2}:\d{2}:\d{2}-")


def log_text(path: Path) -> str:
    data = path.read_bytes()
    assert data[:2] == b"\xff\xfe", "a new log file starts with the byte-order mark"
    return data[2:].decode("utf-16-le")


def log_lines(path: Path) -> list[str]:
    """The messages of the time-stamped lines, without stamp and line end."""
    text = log_text(path)
    messages = []
    for match in re.finditer(r"(\d{4}-\d{2}-\d{2} @\d{2}:\d{2}:\d{2})-", text):
        start = match.end()
        nxt = TIMESTAMP.search(text, start)
        body = text[start: nxt.start() if nxt else len(text)]
        messages.append(body[:-2] if body.endswith("\r\n") else body)
    return messages
