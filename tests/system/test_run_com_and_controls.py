"""When a run starts COM and the common controls. loadtrace.exe runs it as a
debuggee and lists, in order, every library it loads and every process it
starts: COM's apartment window brings in Wine's display driver (winex11.drv),
the common controls are comctl32.dll. apartments.exe, started by the run as
a command or an installer, tells which of the run's threads had COM at that
moment. A run that shows nothing loads neither; a silent run has both
before its first start through the shell, with COM on its main thread.

Dialogs are not tried here: under Wine a thread that shows a window gets COM
by itself, and a dialog loads comctl32 through the manifest by itself, so a
dialog looks the same whether the run started them first or not."""
from __future__ import annotations

import hashlib
import itertools
import json
import time

import pytest

from harness.chain import ALWAYS_FOUND, NEVER_FOUND, settings_text

DISPLAY_DRIVER, COMMON_CONTROLS, THEMES = "winex11.drv", "comctl32.dll", "uxtheme.dll"
# Wine starts its desktop process for the first window of a session; that
# start is Wine's, not the run's.
DESKTOP = "explorer.exe"

_counter = itertools.count()


def traced_run(wine, program, timeout: float = 90) -> list[dict]:
    """The events of one run of program under loadtrace.exe; the first one
    names its process and main thread, the last one its exit."""
    out = wine.scratch / f"trace-{time.monotonic_ns()}-{next(_counter)}.json"
    wine.command(str(wine.helper("loadtrace.exe")), str(int(timeout * 1000)), wine.winpath(out),
                 wine.winpath(program), timeout=timeout + 60)
    events = [json.loads(line) for line in out.read_text(encoding="utf-8").splitlines()] if out.exists() else []
    assert events and "exit" in events[-1], f"the run did not end: {events[-1:]}"
    return events


def base(path: str) -> str:
    return path.rsplit("\\", 1)[-1].lower()


def loads(events) -> list[str]:
    return [base(e["load"]) for e in events if "load" in e]


def starts(events) -> list[str]:
    return [base(e["start"]) for e in events if "start" in e and base(e["start"]) != DESKTOP]


def position(events, name) -> int:
    """Where the first load or start of name comes in the events; -1 when never."""
    return next((i for i, e in enumerate(events) if base(e.get("load") or e.get("start") or "") == name), -1)


def exit_code(events) -> int:
    return events[-1]["exit"]


# --- runs that show nothing ---------------------------------------------------

def installed(marker) -> dict:
    """A prerequisite found by a registry key, a file and a registry value."""
    return {"SetupFile": "never.exe",
            "SearchType1": "5", "SearchString1": "HKLM\\Software\\Microsoft\\Windows",
            "SearchType2": "0", "SearchString2": marker, "VerMin2": "", "VerMax2": "",
            "SearchType3": "7", "SearchString3": "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\ProductName"}


LEAN_RUNS = {
    "no settings file": lambda pkg, marker: None,
    # (A log file is named in PREREQ_CHAINER, which also asks for the
    # clean-up, whose batch files start through the shell.)
    "silent, no prerequisite": lambda pkg, marker: pkg.write_ini(settings_text({"Options": "q"})),
    "silent, every prerequisite installed": lambda pkg, marker: pkg.write_ini(
        settings_text({"Options": "q", "ExtractionFolder": "[ProgramFilesFolder]Tarnwick",
                       "DownloadFolder": "[TempFolder]Tarnwick"},
                      [(f"Present {i}", installed(marker)) for i in range(1, 21)])),
}


@pytest.mark.parametrize("case", sorted(LEAN_RUNS))
def test_a_run_that_shows_nothing_starts_neither_com_nor_the_common_controls(wine, make_package, workdir, case):
    pkg = make_package()
    marker = workdir / "marker.txt"
    marker.write_bytes(b"present")
    LEAN_RUNS[case](pkg, wine.winpath(marker))
    events = traced_run(wine, pkg.exe)
    assert exit_code(events) == 0
    assert "shell32.dll" in loads(events)  # the trace does see the program's libraries
    assert not {DISPLAY_DRIVER, COMMON_CONTROLS, THEMES} & set(loads(events))
    assert starts(events) == []


# --- silent runs that start something through the shell -------------------------

# Each case gives the prerequisites, the PREREQ_CHAINER values and, when the
# run starts apartments.exe itself (as a command or an installer), the file
# that it writes at that moment.

def command_criterion(wine, pkg, workdir, nginx, unique):
    pkg.add_file("check.exe", wine.helper("apartments.exe"))
    seen = workdir / "seen.json"
    return [("Checked", {"SetupFile": "never.exe", "SearchType1": "10", "SearchString1": "check.exe",
                         "SearchCmdLine1": f"{wine.winpath(seen)} parent", "RefContent1": "WND_HIDE"})], None, seen


def installer_of_the_package(wine, pkg, workdir, nginx, unique):
    pkg.add_file("inst.exe", wine.helper("apartments.exe"))
    seen = workdir / "seen.json"
    return [("Packaged", {"SetupFile": "inst.exe", "NoUiCommandLine": f"{wine.winpath(seen)} parent",
                          **NEVER_FOUND})], None, seen


def downloaded_installer(wine, pkg, workdir, nginx, unique):
    name = unique("tool.exe")
    body = wine.helper("apartments.exe").read_bytes()
    nginx.add(name, body)
    seen = workdir / "seen.json"
    return [("Downloaded", {"Url": nginx.url(name), "MD5": hashlib.md5(body).hexdigest(),
                            "NoUiCommandLine": f"{wine.winpath(seen)} parent", **NEVER_FOUND})], None, seen


def site_fetched_by_hand(wine, pkg, workdir, nginx, unique):
    # The shell hands an internet shortcut to a program of its own (Wine's
    # rundll32); no server answers the address.
    return [("By hand", {"OpenSite": f"http://127.0.0.1:9/{unique('manual')}.html", **NEVER_FOUND})], None, None


def clean_up_batch(wine, pkg, workdir, nginx, unique):
    return [("Present", {"SetupFile": "never.exe", **ALWAYS_FOUND})], {"CleanupFolders": pkg.win}, None


SHELL_STARTS = [command_criterion, installer_of_the_package, downloaded_installer, site_fetched_by_hand,
                clean_up_batch]


@pytest.mark.parametrize("case", SHELL_STARTS, ids=lambda case: case.__name__)
def test_a_silent_run_starts_com_and_the_common_controls_before_its_first_shell_start(
        wine, make_package, workdir, nginx, unique, case):
    pkg = make_package()
    prerequisites, chainer, seen = case(wine, pkg, workdir, nginx, unique)
    pkg.write_ini(settings_text({"Options": "q", "ExtractionFolder": "[SETUPEXEDIR]",
                                 "DownloadFolder": wine.winpath(workdir / "downloads")},
                                prerequisites, chainer))
    events = traced_run(wine, pkg.exe)
    assert exit_code(events) == 0
    assert starts(events), "nothing was started"
    first = next(i for i, e in enumerate(events) if "start" in e and base(e["start"]) != DESKTOP)
    assert -1 < position(events, COMMON_CONTROLS) < first
    assert -1 < position(events, DISPLAY_DRIVER) < first
    if seen:
        # The program started through the shell found COM on the run's main thread.
        assert json.loads(seen.read_text())["apartments"] == [events[0]["thread"]]
