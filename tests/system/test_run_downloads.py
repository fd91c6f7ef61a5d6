"""Whole runs that download their installers from nginx on 127.0.0.1: the
chain of four kinds of prerequisite, the checks a downloaded installer must
pass before it runs (size, MD5, or else a valid signature), what is kept and
what deleted, and a cancel in the middle of a download."""
import concurrent.futures
import hashlib

import pytest

from harness.chain import (ALWAYS_FOUND, NEVER_FOUND, find_progress_dialog, installer, interboot,
                           messages, records, settings_text, wait_for)
from harness.package import Package

DELTA = "{6F1E2B11-0004-4A1A-9A11-000000000004}"
ACCEPTED = "Downloaded file was accepted."
REJECTED = "Downloaded file was rejected.(Invalid size or MD5)."
BAD_SIGNATURE = "Downloaded file was rejected.(Invalid signature)."


def md5(data: bytes) -> str:
    return hashlib.md5(data).hexdigest()


def package_in(wine, name, downloads=None):
    """A package on C: of wine, with its own download folder."""
    folder = wine.drive_c / name
    pkg = Package(wine, folder / "pkg")
    return pkg, folder / "setup.log", downloads or folder / "downloads"


@pytest.mark.parametrize("options", ["q", "b"])
def test_a_chain_of_four_kinds_of_prerequisite(private_wine, nginx, signed_installers, unique, options):
    """One installed already, a Windows Installer package relative to the
    extraction folder, a download checked by MD5, a site fetched by hand."""
    wine = private_wine
    pkg, log, downloads = package_in(wine, "chain")
    payload = pkg.add_file("payload/delta.msi", wine.build / "fixtures" / "delta.msi")
    rec = pkg.folder.parent / "download.json"
    name = unique("tool.exe")
    nginx.add(name, signed_installers.unsigned)
    site = f"http://127.0.0.1:9/{unique('manual')}.html"
    pkg.write_ini(settings_text(
        {"Options": options, "ExtractionFolder": wine.winpath(payload.parent), "DownloadFolder": wine.winpath(downloads)},
        [("Present", {"SetupFile": "never.exe", **ALWAYS_FOUND}),
         ("Delta", {"SetupFile": "delta.msi", "NoUiCommandLine": "/qn", "BasicUiCommandLine": "/qn",
                    "Options": "m", "RetValPropName": "DeltaRet",
                    "SearchType1": "3", "SearchString1": DELTA, "VerMin1": "4.1"}),
         ("Tool", {"Url": nginx.url(name), "MD5": md5(signed_installers.unsigned).upper(),
                   "NoUiCommandLine": f"/code:0 /record:{wine.winpath(rec)}",
                   "BasicUiCommandLine": f"/code:0 /record:{wine.winpath(rec)}", "RetValPropName": "ToolRet",
                   **NEVER_FOUND}),
         ("By hand", {"OpenSite": site, **NEVER_FOUND})],
        {"LogFile": wine.winpath(log)}))
    result = pkg.run(timeout=180)
    assert result.exit_code == 0  # Delta is mandatory and now installed
    lines = messages(log)
    target = f"{wine.winpath(downloads)}\\{name}"
    for expected in ["Starting download of:Tool", "Download completed succesfully.", ACCEPTED,
                     f"Launching URL:{site}", f"Launching file:{wine.winpath(payload)}",
                     f"Launching file:{target}"]:
        assert expected in lines, expected
    assert lines.index(ACCEPTED) < lines.index(f"Launching URL:{site}") < lines.index(f"Launching file:{target}")
    assert records(rec)[0]["cwd"] == wine.winpath(downloads)
    # The downloaded installer is deleted at the end; the site's shortcut stays.
    assert not (downloads / name).exists()
    assert [p for p in wine.temp_folder().glob("URL*.url") if site.encode() in p.read_bytes()]
    assert interboot(wine) is None
    assert wine.command("msiexec", "/x", DELTA, "/qn") == 0


@pytest.mark.parametrize("kind, accepted", [("signed", True), ("unsigned", False), ("tampered", False)])
def test_without_md5_only_a_validly_signed_download_runs(private_wine, nginx, signed_installers, unique,
                                                         kind, accepted):
    wine = private_wine
    pkg, log, downloads = package_in(wine, "sig")
    name = unique("tool.exe")
    nginx.add(name, getattr(signed_installers, kind))
    rec = pkg.folder.parent / "ran.json"
    later = unique("later.exe")
    nginx.add(later, signed_installers.signed)
    pkg.write_ini(settings_text(
        {"Options": "q", "DownloadFolder": wine.winpath(downloads)},
        [("Tool", {"Url": nginx.url(name), "NoUiCommandLine": f"/record:{wine.winpath(rec)}", **NEVER_FOUND}),
         ("Later", {"Url": nginx.url(later), "NoUiCommandLine": f"/record:{wine.winpath(rec)}", **NEVER_FOUND})],
        {"LogFile": wine.winpath(log)}))
    assert pkg.run(timeout=120).exit_code == 0
    lines = messages(log)
    if accepted:
        assert lines.count(ACCEPTED) == 2
        assert len(records(rec)) == 2
    else:
        # Rejected like a size or MD5 mismatch: deleted, and the download step ends.
        assert BAD_SIGNATURE in lines
        assert "Starting download of:Later" not in lines
        assert not (downloads / name).exists()
        assert records(rec) == []


@pytest.mark.parametrize("size_delta, md5_text, accepted", [
    (0, None, True),
    (1, None, False),
    (0, "md5", True),
    (0, "md5+8", True),     # only the first 32 characters count
    (0, "md5-1", False),    # 31 characters never match
    (0, "wrong", False),
])
def test_size_and_md5_checks(private_wine, nginx, signed_installers, unique, size_delta, md5_text, accepted):
    wine = private_wine
    pkg, log, downloads = package_in(wine, "checks")
    data = signed_installers.signed
    name = unique("tool.exe")
    nginx.add(name, data)
    digest = md5(data)
    md5_value = {None: "", "md5": digest, "md5+8": digest + "deadbeef", "md5-1": digest[:31],
                 "wrong": "0" * 32}[md5_text]
    keys = {"Url": nginx.url(name), "ExactSize": str(len(data) + size_delta), **NEVER_FOUND}
    if md5_value:
        keys["MD5"] = md5_value
    pkg.write_ini(settings_text({"Options": "q", "DownloadFolder": wine.winpath(downloads)}, [("Tool", keys)],
                                {"LogFile": wine.winpath(log)}))
    assert pkg.run(timeout=120).exit_code == 0
    lines = messages(log)
    assert (ACCEPTED in lines) is accepted
    assert (REJECTED in lines) is (not accepted)


def test_kept_files_and_already_downloaded_installers(private_wine, nginx, signed_installers, unique):
    """KeepFiles=complete keeps what was downloaded; the next run finds it
    there with the expected size and downloads nothing."""
    wine = private_wine
    pkg, log, downloads = package_in(wine, "keep")
    name = unique("tool.exe")
    nginx.add(name, signed_installers.signed)
    keys = {"Url": nginx.url(name), "Folder": "sub?kept.exe", "ExactSize": str(len(signed_installers.signed)),
            "NoUiCommandLine": "/code:0", **NEVER_FOUND}
    pkg.write_ini(settings_text({"Options": "q", "DownloadFolder": wine.winpath(downloads), "KeepFiles": "complete"},
                                [("Tool", keys)], {"LogFile": wine.winpath(log)}))
    assert pkg.run(timeout=120).exit_code == 0
    kept = downloads / "sub" / "kept.exe"
    assert kept.read_bytes() == signed_installers.signed
    requests = len([line for line in nginx.log() if name in line])

    again, log2, _ = package_in(wine, "keep2")
    again.write_ini(settings_text({"Options": "q", "DownloadFolder": wine.winpath(downloads)}, [("Tool", keys)],
                                  {"LogFile": wine.winpath(log2)}))
    assert again.run(timeout=120).exit_code == 0
    lines = messages(log2)
    assert "Starting download of:Tool" not in lines
    assert f"Launching file:{wine.winpath(kept)}" in lines
    assert len([line for line in nginx.log() if name in line]) == requests


@pytest.mark.parametrize("options, mandatory, exit_code", [("q", True, 1), ("b", True, 1), ("q", False, 0)])
def test_a_failed_download_deselects_its_prerequisite(wine, workdir, nginx, signed_installers, unique,
                                                      options, mandatory, exit_code):
    """The failed prerequisite is not installed and the next one still is; a
    mandatory one is still missing at the end (basic UI: the dialog's end
    code 7, exit 1)."""
    pkg = Package(wine, workdir / "pkg")
    log, downloads, rec = workdir / "setup.log", workdir / "downloads", workdir / "ran.json"
    fine = unique("fine.exe")
    nginx.add(fine, signed_installers.signed)
    pkg.write_ini(settings_text(
        {"Options": options, "DownloadFolder": wine.winpath(downloads)},
        [("Missing", {"Url": nginx.url(unique("missing.exe")), "Options": "m" if mandatory else "", **NEVER_FOUND}),
         ("Fine", {"Url": nginx.url(fine), "NoUiCommandLine": f"/record:{wine.winpath(rec)}",
                   "BasicUiCommandLine": f"/record:{wine.winpath(rec)}", **NEVER_FOUND})],
        {"LogFile": wine.winpath(log)}))
    assert pkg.run(timeout=120).exit_code == exit_code
    lines = messages(log)
    assert "Download failed. Error:-536870888" in lines  # 0xE0000018: not found
    assert lines.index("Download failed. Error:-536870888") < lines.index("Starting download of:Fine")
    assert len(records(rec)) == 1
    assert not downloads.exists() or not any(downloads.rglob("*.exe"))


def test_a_file_url_counts_as_downloaded(private_wine):
    wine = private_wine
    pkg, log, downloads = package_in(wine, "fileurl")
    local = installer(pkg, "local.exe")
    rec = pkg.folder.parent / "ran.json"
    pkg.write_ini(settings_text(
        {"Options": "q", "DownloadFolder": wine.winpath(downloads)},
        [("Local", {"Url": "file://" + wine.winpath(local), "NoUiCommandLine": f"/record:{wine.winpath(rec)}",
                    **NEVER_FOUND})],
        {"LogFile": wine.winpath(log)}))
    assert pkg.run().exit_code == 0
    lines = messages(log)
    assert not [line for line in lines if line.startswith("Starting download of:")]
    assert f"Launching file:{wine.winpath(local)}" in lines
    assert len(records(rec)) == 1


def test_cancel_during_a_download_stops_it_and_every_later_one(private_wine, fault_server, nginx,
                                                                signed_installers, unique):
    wine = private_wine
    pkg, log, downloads = package_in(wine, "cancel")
    later = unique("later.exe")
    nginx.add(later, signed_installers.signed)
    pkg.write_ini(settings_text(
        {"Options": "b", "DownloadFolder": wine.winpath(downloads)},
        [("Slow", {"Url": fault_server.url(f"/hang/{unique('slow.exe')}"), **NEVER_FOUND}),
         ("Later", {"Url": nginx.url(later), **NEVER_FOUND})],
        {"LogFile": wine.winpath(log)}))
    run = concurrent.futures.ThreadPoolExecutor(1).submit(pkg.run, timeout=120)
    dialog = find_progress_dialog(wine)
    assert dialog
    assert wait_for(lambda: log.exists() and "Starting download of:Slow" in messages(log))
    rc, text = wine.winctl("text", str(dialog["hwnd"]), "1034")
    assert text["text"] == "Downloading Slow"
    wine.winctl("click", str(dialog["hwnd"]), "2")
    assert run.result().exit_code == 0
    lines = messages(log)
    assert "Download failed. Error:-536870904" in lines  # 0xE0000008: cancelled
    assert "Download was canceled." in lines
    assert "Starting download of:Later" not in lines
    assert not [line for line in lines if line.startswith("Launching file:")]
