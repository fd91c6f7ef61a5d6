"""Whole runs under the progress dialog, driven from outside the way a user
and Windows drive it: Cancel while an installer runs, the end of the Windows
session, and the restart question answered No and Yes."""
import concurrent.futures

import pytest

from harness.chain import (NEVER_FOUND, OUTCOME, find_progress_dialog, installer, interboot, messages,
                           settings_text, wait_for)
from harness.package import Package

TITLE = "Tarnwick Setup"
IDCANCEL, IDYES, IDNO = 2, 6, 7
WM_ENDSESSION = 0x0016


@pytest.fixture
def wine(record_wine):
    """These runs read and write the record: they run in its own prefix."""
    return record_wine


def background(pkg, **kwargs):
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=1)
    return pool.submit(pkg.run, timeout=120, **kwargs)


def two_installers(make_package, wine, workdir, options="b", first_options="", retval="FirstRet"):
    """The first installer waits for release.flag; the second one only leaves a marker."""
    pkg = make_package()
    log = workdir / "setup.log"
    started, release, second = workdir / "started.flag", workdir / "release.flag", workdir / "second.flag"
    pkg.write_ini(settings_text(
        {"Options": options, "ExtractionFolder": "[SETUPEXEDIR]"},
        [("First", {"SetupFile": "inst.exe", "Options": first_options, "RetValPropName": retval,
                    "BasicUiCommandLine": f"/marker:{wine.winpath(started)} /waitfile:{wine.winpath(release)}",
                    "NoUiCommandLine": f"/marker:{wine.winpath(started)} /waitfile:{wine.winpath(release)}",
                    **NEVER_FOUND}),
         ("Second", {"SetupFile": "inst.exe", "BasicUiCommandLine": f"/marker:{wine.winpath(second)}",
                     **NEVER_FOUND})],
        {"LogFile": wine.winpath(log)}))
    installer(pkg)
    return pkg, log, started, release, second


@pytest.mark.xdist_group("interboot")
def test_cancel_during_an_installer_closes_the_dialog_at_once_and_starts_nothing_more(make_package, wine, workdir):
    pkg, log, started, release, second = two_installers(make_package, wine, workdir)
    run = background(pkg)
    assert wait_for(started.exists), "the first installer did not start"
    dialog = find_progress_dialog(wine)
    assert dialog, "no progress dialog"
    rc, info = wine.winctl("info", str(dialog["hwnd"]))
    assert {c["id"] for c in info["children"]} >= {1034, 1035, 2}
    wine.winctl("click", str(dialog["hwnd"]), str(IDCANCEL))
    rc, gone = wine.winctl("gone", str(dialog["hwnd"]), "5000")
    assert gone.get("gone"), "the dialog stayed after Cancel"
    # The running installer is not interrupted, and the run waits for it.
    assert not run.done()
    release.write_bytes(b"")
    assert run.result().exit_code == 0
    assert not second.exists()
    assert messages(log)[-1] == OUTCOME + "false"
    assert interboot(wine) is None


@pytest.mark.xdist_group("interboot")
def test_end_of_session_ends_the_run_with_minus_1_and_keeps_the_record(make_package, wine, workdir):
    pkg, log, started, release, second = two_installers(make_package, wine, workdir, retval="SessionRet")
    try:
        run = background(pkg)
        assert wait_for(started.exists)
        dialog = find_progress_dialog(wine)
        assert dialog
        rc, sent = wine.winctl("send", str(dialog["hwnd"]), str(WM_ENDSESSION), "1", "0", "5000")
        assert sent.get("ok")
        rc, ping = wine.winctl("ping", str(dialog["hwnd"]), "2000")
        assert ping.get("ok"), "the dialog must stay open"
        release.write_bytes(b"")
        assert run.result().exit_code == -1
        assert not second.exists()
        assert messages(log)[-1] == OUTCOME + "false"
        assert interboot(wine) == {"SessionRet": "0"}
    finally:
        wine.reg_delete(r"HKCU\InterbootContext", view=32)


@pytest.mark.parametrize("answer", ["no", "yes"])
def test_the_restart_question(stub_restart, answer, tmp_path):
    wine = stub_restart.wine
    workdir = wine.drive_c / "question"
    workdir.mkdir()
    pkg = Package(wine, workdir / "pkg")
    log = workdir / "setup.log"
    second = workdir / "second.flag"
    pkg.write_ini(settings_text(
        {"Options": "b", "ExtractionFolder": "[SETUPEXEDIR]"},
        [("Restarter", {"SetupFile": "inst.exe", "Options": "r", "BasicUiCommandLine": "/code:0",
                        "RetValPropName": "RestartRet", **NEVER_FOUND}),
         ("Later", {"SetupFile": "inst.exe", "BasicUiCommandLine": f"/marker:{wine.winpath(second)}",
                    **NEVER_FOUND})],
        {"LogFile": wine.winpath(log)}))
    installer(pkg)
    run = background(pkg, env=stub_restart.env)
    box = wine.find_window("Confirmation", "#32770", exact=True)
    assert box, "no restart question"
    rc, info = wine.winctl("info", str(box["hwnd"]))
    assert info["owner"] == 0
    wine.winctl("click", str(box["hwnd"]), str(IDNO if answer == "no" else IDYES))
    result = run.result()
    lines = messages(log)
    assert not second.exists()
    if answer == "no":
        assert result.exit_code == 0
        assert lines[-2:] == [OUTCOME + "true", "  Reboot was refused=true"]
        assert stub_restart.requests() == []
        assert interboot(wine) is None
    else:
        assert result.exit_code == -1
        assert lines[-3:] == [OUTCOME + "true", "  Reboot was refused=false", "  Reboot in Progress=false"]
        assert wait_for(lambda: stub_restart.requests(), timeout=10)
        assert interboot(wine) == {"RestartRet": "0"}


def test_a_silent_restart_asks_nothing_and_ends_with_minus_1(stub_restart):
    wine = stub_restart.wine
    workdir = wine.drive_c / "silent"
    workdir.mkdir()
    pkg = Package(wine, workdir / "pkg")
    log = workdir / "setup.log"
    pkg.write_ini(settings_text(
        {"Options": "q", "ExtractionFolder": "[SETUPEXEDIR]"},
        [("Restarter", {"SetupFile": "inst.exe", "Options": "r", "NoUiCommandLine": "/code:3010",
                        "RetValPropName": "SilentRet", **NEVER_FOUND})],
        {"LogFile": wine.winpath(log)}))
    installer(pkg)
    result = pkg.run(env=stub_restart.env, timeout=120)
    assert result.exit_code == -1
    lines = messages(log)
    assert "Rebooting machine..." in lines
    assert lines[-3:] == [OUTCOME + "true", "  Reboot was refused=false", "  Reboot in Progress=false"]
    assert wait_for(lambda: stub_restart.requests(), timeout=10)
    assert interboot(wine) == {"SilentRet": "3010"}
