"""Prerequisite states and the detection log lines: found, missing by source
kind, skipped detection ("i") on the first detection and on re-detection, and
the Windows-version and language gates (state 4, logged once)."""
from harness.detection import (DOWNLOAD, FROM_PACKAGE, FROM_SITE, INSTALLED, WRONG_OS, Criterion as C,
                               DetectionPackage, Prerequisite, searched)

FOUND = [C(6, "HKLM\\Software\\SetupDetectNoSuchKey")]
NOT_FOUND = [C(5, "HKLM\\Software\\SetupDetectNoSuchKey")]
SETUP_FILE, URL, SITE = ("SetupFile", "a.exe"), ("Url", "http://127.0.0.1:9/a.exe"), ("OpenSite", "http://127.0.0.1:9/")
# What Wine's default prefix reports (64-bit Windows 7 SP1, see the system-information tests).
THIS_WINDOWS = "Windows 7 x64 Service Pack 1"


def test_states_by_source_kind_with_their_log_lines(wine, workdir):
    prerequisites = [Prerequisite("Found", FOUND, source=URL),
                     Prerequisite("Package file", NOT_FOUND, source=SETUP_FILE),
                     Prerequisite("Download", NOT_FOUND, source=URL),
                     Prerequisite("Site", NOT_FOUND, source=SITE)]
    report = DetectionPackage(wine, workdir / "pkg").run(prerequisites, mode="redetect")
    states = [INSTALLED, FROM_PACKAGE, DOWNLOAD, FROM_SITE]
    assert report.states == states
    assert report.redetected == states
    once = [line for p, s in zip(prerequisites, states) for line in searched(p.name, s)]
    assert report.log == once + once


def test_skipped_detection_is_missing_at_first_and_installed_later(wine, workdir):
    prerequisites = [Prerequisite("Skipped file", FOUND, options="i", source=SETUP_FILE),
                     Prerequisite("Skipped download", FOUND, options="mi", source=URL),
                     Prerequisite("Skipped site", NOT_FOUND, options="ix", source=SITE)]
    report = DetectionPackage(wine, workdir / "pkg").run(prerequisites, mode="redetect")
    # The criteria are never asked: missing by source kind at first ...
    assert report.states == [FROM_PACKAGE, DOWNLOAD, FROM_SITE]
    # ... and installed at every re-detection, which logs no result line.
    assert report.redetected == [INSTALLED] * 3
    assert report.log == (searched("Skipped file", FROM_PACKAGE) + searched("Skipped download", DOWNLOAD) +
                          searched("Skipped site", FROM_SITE) +
                          ["Searching for:Skipped file", "Searching for:Skipped download", "Searching for:Skipped site"])


def test_wrong_windows_or_language_is_logged_once(wine, workdir):
    prerequisites = [Prerequisite("Not on this Windows", FOUND, extra={"WinNT64Versions": f"Windows 8 x64, {THIS_WINDOWS}"}),
                     Prerequisite("No 64-bit Windows",
                                  FOUND, extra={"WinNT64Versions": "Windows XP/Vista/Windows 7/Windows 8 x64/Windows 8.1 x64"}),
                     Prerequisite("Other Windows only", FOUND, extra={"WinNTVersions": THIS_WINDOWS,
                                                                      "Win9xVersions": "Windows 98"}),
                     Prerequisite("German only", FOUND, extra={"LanguageList": "1031"}),
                     Prerequisite("English too", FOUND, extra={"LanguageList": "1031;1033"})]
    report = DetectionPackage(wine, workdir / "pkg").run(prerequisites, mode="redetect",
                                                          env={"LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8"})
    assert report.states == [WRONG_OS, WRONG_OS, INSTALLED, WRONG_OS, INSTALLED]
    assert report.redetected == report.states
    language = "SystemDefault LangID=1033-English (United States)"
    assert report.log == [
        "Wrong OS or Os language for:Not on this Windows",
        "Wrong OS or Os language for:No 64-bit Windows",
        *searched("Other Windows only", INSTALLED),
        language, "Wrong OS or Os language for:German only",
        language, *searched("English too", INSTALLED),
        # Re-detection: state 4 is final and silent.
        *searched("Other Windows only", INSTALLED),
        language, *searched("English too", INSTALLED),
    ]
