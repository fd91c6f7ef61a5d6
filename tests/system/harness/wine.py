"""Wine prefixes and runs of Windows programs with full 32-bit exit codes.

Every wine command runs with stdin, stdout and stderr on files: a wineserver
started by a command inherits its pipes, so reading a wine command through a
pipe would wait for ever.
"""
from __future__ import annotations

import dataclasses
import json
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from harness.processes import end_prefix

REPO = Path(__file__).resolve().parents[3]


def build_dir() -> Path:
    return Path(os.environ.get("SETUP_BUILD_DIR", REPO / "build")).resolve()


@dataclasses.dataclass
class RunResult:
    exit_code: int | None      # signed 32-bit exit code of the program
    timed_out: bool = False
    error: int | None = None   # Win32 error when the launcher could not start it
    seconds: float = 0.0
    peak_working_set: int = 0  # bytes, as the system counted them for the program

    def __repr__(self) -> str:
        return f"RunResult(exit_code={self.exit_code}, timed_out={self.timed_out}, error={self.error})"


def base_environment(prefix: Path, display: str | None, arch: str = "win64") -> dict[str, str]:
    env = dict(os.environ)
    env["WINEPREFIX"] = str(prefix)
    env["WINEDEBUG"] = "-all"
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    if not env["WINEDLLOVERRIDES"].startswith("mscoree"):
        env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;" + env["WINEDLLOVERRIDES"]
    env["WINEARCH"] = arch
    if display:
        env["DISPLAY"] = display
    # Keep the programs' language stable unless a test asks for another.
    env.setdefault("LANG", "en_US.UTF-8")
    return env


def _quiet(args, env, timeout, cwd=None):
    with tempfile.TemporaryFile() as out:
        return subprocess.run(args, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                              env=env, timeout=timeout, cwd=cwd).returncode


def create_prefix(prefix: Path, display: str | None, arch: str = "win64") -> None:
    """A fresh prefix, 64-bit (WOW64) unless arch is "win32", ready for programs."""
    prefix.parent.mkdir(parents=True, exist_ok=True)
    env = base_environment(prefix, display, arch)
    _quiet(["wineboot", "-i"], env, 300)
    tune_prefix(env)
    _quiet(["wineserver", "-w"], env, 300)


def tune_prefix(env) -> None:
    """Settings of the test prefixes only: under a bare X server (no window
    manager) Wine waits 2 s whenever a managed window is hidden or destroyed;
    unmanaged windows close at once."""
    _quiet(["wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f"],
           env, 120)


def clone_prefix(source: Path, target: Path) -> None:
    """A private copy of a prefix in well under a second.

    The large, never rewritten system folders are hard links; everything that
    Wine or a test may rewrite in place (registry files, users, program files)
    is copied.
    """
    if target.exists():
        shutil.rmtree(target)
    target.mkdir(parents=True)
    windows = Path("drive_c") / "windows"
    linked = {windows / "system32", windows / "syswow64"}
    for path in source.rglob("*"):
        rel = path.relative_to(source)
        dest = target / rel
        if path.is_symlink():
            dest.symlink_to(os.readlink(path))
        elif path.is_dir():
            dest.mkdir(exist_ok=True)
        elif any(rel.is_relative_to(l) for l in linked):
            os.link(path, dest)
        elif path.name == "wineserver":
            continue
        else:
            shutil.copy2(path, dest)


class Wine:
    """One Wine prefix with its server, and the ways the tests use it."""

    def __init__(self, prefix: Path, display: str | None, build: Path | None = None,
                 extra_env: dict[str, str] | None = None, arch: str = "win64"):
        self.prefix = Path(prefix)
        self.display = display
        self.build = Path(build or build_dir())
        self.env = base_environment(self.prefix, display, arch)
        if extra_env:
            self.env.update(extra_env)
        self.scratch = Path(tempfile.mkdtemp(prefix="wine-run-"))

    # --- the server ---------------------------------------------------------
    def start(self) -> None:
        """Persistent server and the prefix's services, started once."""
        _quiet(["wineserver", "-p"], self.env, 60)
        _quiet(["wine", "wineboot"], self.env, 120)

    def stop(self) -> None:
        """Ends the server and every process of the prefix, also those that
        were starting as the server went (see processes.end_prefix); the
        prefix's folder can be removed afterwards."""
        end_prefix(self.prefix, self.env)

    # --- paths --------------------------------------------------------------
    @property
    def drive_c(self) -> Path:
        return self.prefix / "drive_c"

    def winpath(self, path: Path | str) -> str:
        """The Windows path of a Linux path (C: inside the prefix, else Z:).
        A text that already is a Windows path is returned as it is."""
        if isinstance(path, str) and len(path) >= 2 and path[1] == ":":
            return path
        path = Path(path).absolute()
        drive_c = self.drive_c.absolute()
        if path == drive_c:
            return "C:\\"
        if drive_c in path.parents:
            return "C:\\" + str(path.relative_to(drive_c)).replace("/", "\\")
        return "Z:" + str(path).replace("/", "\\")

    def unixpath(self, windows: str) -> Path:
        if windows[:2].upper() == "C:":
            rest = windows[2:].lstrip("\\").replace("\\", "/")
            return self.drive_c / rest
        if windows[:2].upper() == "Z:":
            return Path(windows[2:].replace("\\", "/"))
        raise ValueError(windows)

    def helper(self, name: str) -> Path:
        return self.build / "helpers" / name

    def driver(self, name: str) -> Path:
        return self.build / "drivers" / name

    def set_windows_version(self, exe_name: str, version: str) -> None:
        """Wine reports this Windows version (winxp, vista, win7, ...) to programs of that file name."""
        self.reg_set(f"HKCU\\Software\\Wine\\AppDefaults\\{exe_name}", "Version", "sz", version)

    def temp_folder(self) -> Path:
        """The prefix's temporary folder, C:\\users\\<user>\\Temp."""
        users = self.drive_c / "users"
        for user in users.iterdir():
            if user.name not in ("Public",) and (user / "Temp").is_dir():
                return user / "Temp"
        raise FileNotFoundError("no Temp folder in prefix")

    # --- runs ---------------------------------------------------------------
    def run(self, program: Path | str, *args: str, timeout: float = 60,
            env: dict[str, str] | None = None, cwd: Path | None = None) -> RunResult:
        """Runs program under the launcher and returns its full exit code.

        The launcher kills the program's whole process tree when the time is
        up, so no test can hang on a window nobody answers.
        """
        result_file = Path(tempfile.mkstemp(dir=self.scratch, suffix=".txt")[1])
        result_file.unlink()
        target = program if isinstance(program, str) else self.winpath(program)
        run_env = dict(self.env)
        if env:
            run_env.update(env)
        start = time.monotonic()
        cmd = ["wine", str(self.helper("launch.exe")), str(int(timeout * 1000)),
               self.winpath(result_file), target, *args]
        try:
            _quiet(cmd, run_env, timeout + 60, cwd=cwd or self.scratch)
        except subprocess.TimeoutExpired:
            return RunResult(None, timed_out=True, seconds=time.monotonic() - start)
        seconds = time.monotonic() - start
        text = result_file.read_text().strip() if result_file.exists() else ""
        if text.startswith("exit="):
            fields = dict(line.split("=", 1) for line in text.splitlines() if "=" in line)
            return RunResult(int(fields["exit"]), seconds=seconds,
                             peak_working_set=int(fields.get("peak_working_set", "0")))
        if text.startswith("error="):
            return RunResult(None, error=int(text[6:]), seconds=seconds)
        return RunResult(None, timed_out=True, seconds=seconds)

    def start_background(self, program: Path | str, *args: str,
                         env: dict[str, str] | None = None) -> subprocess.Popen:
        """Starts a program without waiting (its output goes to a file)."""
        target = str(program) if isinstance(program, str) else str(program)
        run_env = dict(self.env)
        if env:
            run_env.update(env)
        out = open(self.scratch / f"bg-{time.monotonic_ns()}.txt", "wb")
        return subprocess.Popen(["wine", target, *args], stdin=subprocess.DEVNULL,
                                stdout=out, stderr=out, env=run_env)

    def command(self, *args: str, timeout: float = 120, env: dict[str, str] | None = None) -> int:
        """Runs a wine command (wine reg, wine msiexec, ...) quietly; its 8-bit status."""
        run_env = dict(self.env)
        if env:
            run_env.update(env)
        return _quiet(["wine", *args], run_env, timeout)

    # --- registry through regtool.exe --------------------------------------
    def regtool(self, *args: str) -> dict:
        out = Path(tempfile.mkstemp(dir=self.scratch, suffix=".json")[1])
        result = self.run(self.helper("regtool.exe"), self.winpath(out), *args, timeout=60)
        assert result.exit_code == 0, f"regtool {args} failed: {result}"
        return json.loads(out.read_text(encoding="utf-8"))

    def reg_query(self, key: str, view: int = 64) -> dict:
        """{"exists": bool, "values": {name: (type, bytes)}, "subkeys": [...]}"""
        data = self.regtool("query", str(view), key)
        data["values"] = {v["name"]: (v["type"], bytes.fromhex(v["data"])) for v in data.get("values", [])}
        return data

    def reg_set(self, key: str, name: str, kind: str, data, view: int = 64) -> None:
        """kind: sz, expand, multi, dword, qword, binary (hex text)."""
        if kind == "multi":
            data = "|".join(data)
        self.regtool("set", str(view), key, name if name else "@", kind, str(data))

    def reg_delete(self, key: str, view: int = 64) -> None:
        self.regtool("delete", str(view), key)

    # --- windows through winctl.exe ------------------------------------------
    def winctl(self, *args: str, timeout: float = 60) -> tuple[int | None, dict | list]:
        out = Path(tempfile.mkstemp(dir=self.scratch, suffix=".json")[1])
        result = self.run(self.helper("winctl.exe"), self.winpath(out), *args, timeout=timeout)
        text = out.read_text(encoding="utf-8") if out.exists() else ""
        return result.exit_code, (json.loads(text) if text.strip() else {})

    def find_window(self, title: str = "*", cls: str = "*", timeout_ms: int = 20000,
                    exact: bool = False) -> dict | None:
        rc, data = self.winctl("find", cls, title, str(timeout_ms), "exact" if exact else "sub",
                               timeout=timeout_ms / 1000 + 30)
        return data if rc == 0 and data.get("hwnd") else None

    def screenshot(self, path: Path) -> None:
        """The whole X display as a PNG (for a look by eye; never compared).
        xwd fails now and then while windows come and go: it is tried again."""
        errors = []
        for attempt in range(4):
            with tempfile.NamedTemporaryFile(suffix=".xwd") as xwd, tempfile.TemporaryFile() as err:
                grab = subprocess.run(["xwd", "-root", "-silent", "-display", self.display, "-out", xwd.name],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err, timeout=30)
                if grab.returncode == 0:
                    convert = subprocess.run(["/usr/bin/convert", "xwd:" + xwd.name, str(path)],
                                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                                             timeout=60)
                    if convert.returncode == 0:
                        return
                err.seek(0)
                errors.append(err.read().decode(errors="replace").strip())
            time.sleep(0.2)
        raise RuntimeError("no screenshot: " + " | ".join(errors))