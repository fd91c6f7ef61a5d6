"""The demo's package, shared by tools/demo and the test that checks its story.

A package as a packager ships one: setup.exe with its setup.ini and a payload
folder. Its prerequisites: one present on every Windows ("Windows Shell"), a
Windows Installer package in the payload ("Sample Runtime 4.1", delta.msi),
and a "Sample Tool" that setup.exe downloads from nginx and checks by MD5:
sampletool.exe, a quiet installer of our own that shows nothing and records
the registry key that the prerequisite detects. So after a run every
prerequisite is found, and nothing but the progress dialog was on the screen.
"""
from __future__ import annotations

import dataclasses
import hashlib
import shutil
from pathlib import Path

from .chain import ALWAYS_FOUND, settings_text
from .package import Package
from .servers import Nginx
from .wine import Wine

RUNTIME = "{6F1E2B11-0004-4A1A-9A11-000000000004}"  # delta.msi's product code
TOOL_KEY = "HKLM\\Software\\Tarnwick Demo\\Sample Tool"  # in the 32-bit view, as both programs see it


def tool_program(build: Path) -> Path:
    return build / "fixtures" / "sampletool.exe"


@dataclasses.dataclass
class Demo:
    package: Package
    log: Path
    tool_name: str  # the downloaded installer's file name


def lay_out(wine: Wine, nginx: Nginx, folder: Path, pause_ms: int, tool_name: str = "SampleTool.exe") -> Demo:
    """The package in folder (made afresh), its tool served by nginx; the
    tool takes pause_ms before it installs."""
    tool = tool_program(wine.build).read_bytes()
    nginx.add(f"downloads/{tool_name}", tool)
    shutil.rmtree(folder, ignore_errors=True)
    package = Package(wine, folder)
    package.add_file("payload/SampleRuntime.msi", wine.build / "fixtures" / "delta.msi")
    log = folder / "setup.log"
    package.write_ini(settings_text(
        {"Options": "b", "ExtractionFolder": "[SETUPEXEDIR]payload", "DownloadFolder": "[TempFolder]DemoDownloads"},
        [("Windows Shell", {"SetupFile": "never.exe", **ALWAYS_FOUND}),
         ("Sample Runtime 4.1", {"SetupFile": "SampleRuntime.msi", "BasicUiCommandLine": "/qn", "Options": "m",
                                 "RetValPropName": "SampleRuntimeResult",
                                 "SearchType1": "3", "SearchString1": RUNTIME, "VerMin1": "4.1"}),
         ("Sample Tool", {"Url": nginx.url(f"downloads/{tool_name}"), "MD5": hashlib.md5(tool).hexdigest(),
                          "BasicUiCommandLine": f"/pause:{pause_ms}", "RetValPropName": "SampleToolResult",
                          "SearchType1": "5", "SearchString1": TOOL_KEY})],
        {"LogFile": wine.winpath(log)}))
    return Demo(package, log, tool_name)


def remove_installed(wine: Wine) -> None:
    """Takes away what a run of the demo installs (nothing happens when it is
    not there), so that every run starts alike."""
    wine.command("msiexec", "/x", RUNTIME, "/qn")
    wine.run(tool_program(wine.build), "/uninstall", timeout=60)
