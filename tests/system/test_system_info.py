"""What setup knows about the Windows it runs on, under the Windows versions and
system languages that Wine can report, and which libraries it loads at start."""
import json
import shutil
import subprocess
from pathlib import Path

import pytest

from harness.chain import ALWAYS_FOUND, messages, settings_text
from harness.package import log_text
from harness.wine import Wine, build_dir, create_prefix

FAMILY_64 = "Windows XP/Vista/Windows 7/Windows 8 x64/Windows 8.1 x64"
FAMILY_32 = "Windows 9x/ME/NT/2000/XP/Vista/Windows 7/Windows 8 x86/Windows 8.1 x86"


def sysinfo(wine: Wine, folder: Path, version: str | None, *args: str, driver="sysinfo.exe",
            env=None) -> dict:
    """Runs the system-information driver under its own name, so that Wine can
    report another Windows version to it alone."""
    name = f"si_{driver.split('.')[0]}_{version or 'default'}.exe"
    exe = folder / name
    shutil.copy2(wine.driver(driver), exe)
    if version:
        wine.set_windows_version(name, version)
    out = folder / f"{name}.json"
    result = wine.run(exe, wine.winpath(out), *args, env=env)
    assert result.exit_code == 0, result
    return json.loads(out.read_text())


# (Wine's version setting, the display name, OsVersionAtLeast(6.1)) in a 64-bit prefix.
# Wine 8 reports "win7" as a server product and "win2008r2" as a workstation.
VERSIONS_64 = [
    (None, "Windows 7 x64 Service Pack 1", True),
    ("winxp", "Windows XP x86 Service Pack 3", False),
    ("winxp64", "Windows XP x64 Service Pack 2", False),
    ("win2003", "Windows Server 2003 x64 Service Pack 2", False),
    ("vista", "Windows Vista x64 Service Pack 2", False),
    ("win2008", "Windows Server 2008 x64", False),
    ("win7", "Windows Server 2008 R2 x64 Service Pack 1", True),
    ("win2008r2", "Windows 7 x64 Service Pack 1", True),
    ("win8", "Windows 8 x64", True),
    # The program's manifest declares Windows 8.1 as its newest: later versions report 6.3.
    ("win81", "Windows 8.1 x64", True),
    ("win10", "Windows 8.1 x64", True),
    ("win2k", "Windows 2000 Service Pack 4", False),
    ("nt40", "Windows NT 4.0 Service Pack 6", False),
]


@pytest.mark.parametrize("version, name, at_least_7", VERSIONS_64)
def test_display_name_and_gates_on_64_bit_windows(wine, workdir, version, name, at_least_7):
    own = f"Windows 2000, {name}, Windows 8.1 x64"
    info = sysinfo(wine, workdir, version, "", own, FAMILY_32)
    assert info["display_name"] == name
    assert info["kind"] == 2
    assert info["at_least_7"] is at_least_7
    assert info["vista_or_later"] is (info["major"] >= 6)
    assert info["os_allowed_nt64"] is False       # the name is in the 64-bit list
    assert info["os_allowed_nt"] is True          # the 32-bit list does not count here
    excluded_family = sysinfo(wine, workdir, version, "", FAMILY_64)
    assert excluded_family["os_allowed_nt64"] is False
    near_miss = sysinfo(wine, workdir, version, "", name.upper() + "," + name)
    assert near_miss["os_allowed_nt64"] is True   # other case, and no blank after the comma


@pytest.mark.parametrize("version", ["win81", "win10"])
def test_the_manifest_decides_whether_windows_8_1_and_later_report_6_3(wine, workdir, version):
    undeclared = sysinfo(wine, workdir, version, driver="sysinfo62.exe")
    assert (undeclared["major"], undeclared["minor"], undeclared["build"]) == (6, 2, 9200)
    assert undeclared["display_name"] == "Windows 8 x64"
    only_8_1 = sysinfo(wine, workdir, version, driver="sysinfo81.exe")
    assert (only_8_1["major"], only_8_1["minor"]) == (6, 3)
    # The program's own manifest (sysinfo.exe carries setup's resources).
    declared = sysinfo(wine, workdir, version)
    assert (declared["major"], declared["minor"], declared["build"]) == (6, 3, 9600)
    assert declared["product_type"] == 1
    assert declared["display_name"] == "Windows 8.1 x64"


@pytest.mark.parametrize("version", ["win81", "win10"])
def test_setup_exe_names_windows_8_1_from_8_1_on(wine, make_package, workdir, version):
    """setup.exe itself under a name that Wine reports the version to alone:
    its log banner, and the 64-bit exclusion lists naming 8.1 and 8."""
    pkg = make_package(exe_name=f"setup_{version}.exe")
    wine.set_windows_version(pkg.exe.name, version)
    log = workdir / "setup.log"
    pkg.write_ini(settings_text({"Options": "q"}, [
        ("Not on 8.1", {"SetupFile": "x.exe", "WinNT64Versions": "Windows 7 x64, Windows 8.1 x64", **ALWAYS_FOUND}),
        ("Not on 8", {"SetupFile": "x.exe", "WinNT64Versions": "Windows 7 x64, Windows 8 x64", **ALWAYS_FOUND}),
    ], {"LogFile": wine.winpath(log)}))
    assert pkg.run().exit_code == 0
    assert "<< OS Version:  MajorVersion: 6; MinorVersion: 3; BuildNumber: 9600;" in log_text(log)
    assert messages(log) == ["Wrong OS or Os language for:Not on 8.1",
                             "Searching for:Not on 8", "Search result:An acceptable version was found.",
                             "No prerequisite must be installed."]


def test_windows_9x_family(wine, workdir):
    info = sysinfo(wine, workdir, "win98", "", "Windows 98 SE")
    assert info["kind"] == 0
    assert info["display_name"] == "Windows 98 SE"
    assert info["os_allowed_nt64"] is True        # only the 9x list counts on 9x


def test_x86_names_in_a_32_bit_prefix(tmp_path):
    """One 32-bit prefix (about 20 s to make) for the x86 rows of the table."""
    import os
    prefix = tmp_path / "prefix32"
    wine32 = Wine(prefix, os.environ["DISPLAY"], arch="win32")
    try:
        create_prefix(prefix, os.environ["DISPLAY"], arch="win32")
        wine32.start()
        folder = wine32.drive_c / "si"
        folder.mkdir()
        expected = {
            None: "Windows 7 x86 Service Pack 1",
            "winxp": "Windows XP x86 Service Pack 3",
            "win2003": "Windows Server 2003 x86 Service Pack 2",
            "vista": "Windows Vista x86 Service Pack 2",
            "win2008": "Windows Server 2008 x86",
            "win2008r2": "Windows 7 x86 Service Pack 1",
            # 6.1 as a server product on 32-bit Windows has no name.
            "win7": "OsNotIdentified",
            "win8": "Windows 8 x86",
            "win81": "Windows 8.1 x86",
            "win10": "Windows 8.1 x86",
        }
        for version, name in expected.items():
            info = sysinfo(wine32, folder, version, "", "", f"{name}, Windows 8 x86")
            assert (version, info["display_name"]) == (version, name)
            assert info["kind"] == 1
            assert info["os_allowed_nt"] is False
        family = sysinfo(wine32, folder, "vista", "", "", FAMILY_32)
        assert family["os_allowed_nt"] is False
    finally:
        wine32.stop()
        shutil.rmtree(prefix, ignore_errors=True)


@pytest.mark.parametrize("lang, identifier, name", [
    ("de_DE.UTF-8", 1031, "German (Germany)"),
    ("fr_FR.UTF-8", 1036, "French (France)"),
    ("en_US.UTF-8", 1033, "English (United States)"),
])
def test_language_allowed_follows_the_system_language(wine, workdir, lang, identifier, name):
    env = {"LANG": lang, "LC_ALL": lang}
    allowed = sysinfo(wine, workdir, None, f"2052; {identifier};", env=env)
    assert allowed["language"] == identifier
    assert allowed["language_text"] == f"{identifier}-{name}"
    assert allowed["language_allowed"] is True
    refused = sysinfo(wine, workdir, None, "2052;1041;", env=env)
    assert refused["language_allowed"] is False


KNOWN_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
              "oleaut32.dll", "shlwapi.dll", "msvcrt.dll", "comctl32.dll"}


def test_setup_exe_is_a_32_bit_windows_gui_program():
    out = subprocess.run(["file", str(build_dir() / "setup.exe")], capture_output=True, text=True, check=True,
                         stdin=subprocess.DEVNULL).stdout
    assert "PE32 executable (GUI) Intel 80386" in out, out


def test_setup_exe_imports_only_known_system_libraries():
    out = subprocess.run(["i686-w64-mingw32-objdump", "-p", str(build_dir() / "setup.exe")],
                         capture_output=True, text=True, check=True, stdin=subprocess.DEVNULL).stdout
    imports = {line.split("DLL Name:")[1].strip().lower() for line in out.splitlines() if "DLL Name:" in line}
    assert imports and imports <= KNOWN_DLLS, imports - KNOWN_DLLS
    # comctl32 is bound at run time, through the common-controls manifest
    # (version 6, from the side-by-side store).
    assert "comctl32.dll" not in imports
    manifest = (Path(__file__).resolve().parents[2] / "src" / "ui" / "setup.manifest").read_text()
    assert "Microsoft.Windows.Common-Controls" in manifest
