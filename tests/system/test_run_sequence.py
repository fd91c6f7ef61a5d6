"""Whole runs of setup.exe: the exit-code table in silent and basic-UI mode,
the outcome lines of the log, and the InterbootContext record that survives
only a run ending with a pending restart."""
import pytest

from harness.chain import (ALWAYS_FOUND, NEVER_FOUND, OUTCOME, installer, interboot, messages, records,
                           settings_text)

pytestmark = pytest.mark.xdist_group("interboot")


@pytest.fixture
def wine(record_wine):
    """These runs read and write the record: they run in its own prefix."""
    return record_wine


@pytest.fixture
def leftover_record(wine):
    """A record left by an earlier run that ended asking for a restart."""
    wine.reg_set(r"HKCU\InterbootContext", "Earlier", "sz", "3010", view=32)
    yield
    wine.reg_delete(r"HKCU\InterbootContext", view=32)


def chain_package(make_package, options, prerequisites, general_extra=None):
    pkg = make_package()
    log = pkg.folder.parent / "setup.log"
    general = {"Options": options, "ExtractionFolder": "[SETUPEXEDIR]", **(general_extra or {})}
    pkg.write_ini(settings_text(general, prerequisites, {"LogFile": pkg.wine.winpath(log)}))
    return pkg, log


@pytest.mark.parametrize("options", ["q", "b"])
def test_no_prerequisite_ends_with_0_and_removes_the_record(make_package, leftover_record, wine, options):
    pkg, log = chain_package(make_package, options, [])
    assert pkg.run().exit_code == 0
    assert messages(log) == []
    assert interboot(wine) is None


@pytest.mark.parametrize("options", ["q", "b"])
def test_nothing_to_install_ends_with_0(make_package, leftover_record, wine, options):
    pkg, log = chain_package(make_package, options, [("Present", {"SetupFile": "inst.exe", **ALWAYS_FOUND})])
    installer(pkg)
    assert pkg.run().exit_code == 0
    assert messages(log) == ["Searching for:Present", "Search result:An acceptable version was found.",
                             "No prerequisite must be installed."]
    assert interboot(wine) is None


def test_silent_run_installs_records_and_ends_with_0(make_package, wine, workdir):
    rec = workdir / "installs.json"
    pkg, log = chain_package(make_package, "q", [
        ("First", {"SetupFile": "inst.exe", "NoUiCommandLine": f"/code:3010 /record:{wine.winpath(rec)}",
                   "BasicUiCommandLine": "/code:99", "RetValPropName": "FirstRet", **NEVER_FOUND}),
        ("Second", {"SetupFile": "inst.exe", "NoUiCommandLine": f"/code:0 /record:{wine.winpath(rec)}",
                    "RetValPropName": "SecondRet", **NEVER_FOUND}),
    ])
    installer(pkg)
    result = pkg.run()
    assert result.exit_code == 0
    lines = messages(log)
    folder = wine.winpath(pkg.folder)
    assert lines == [
        "Searching for:First", "Search result:No acceptable version found. It must be installed from package.",
        "Searching for:Second", "Search result:No acceptable version found. It must be installed from package.",
        "Prerequisite selected for install:First", "Prerequisite selected for install:Second",
        "Starting installing prerequisites in silent mode.",
        f"Launching file:{folder}\\inst.exe", "Return code of launched file:3010",
        f"Launching file:{folder}\\inst.exe", "Return code of launched file:0",
        "Searching for:First", "Search result:No acceptable version found. It must be installed from package.",
        "Searching for:Second", "Search result:No acceptable version found. It must be installed from package.",
        OUTCOME + "false",
    ]
    assert [r["args"][0] for r in records(rec)] == ["/code:3010", "/code:0"]
    assert all(r["cwd"] == folder for r in records(rec))
    assert interboot(wine) is None  # written during the run, removed at its end


@pytest.mark.parametrize("options", ["q", "b"])
def test_a_missing_mandatory_prerequisite_ends_with_1(make_package, wine, options):
    pkg, log = chain_package(make_package, options, [
        ("Mandatory", {"SetupFile": "inst.exe", "Options": "m", "NoUiCommandLine": "/code:0",
                       "BasicUiCommandLine": "/code:0", **NEVER_FOUND}),
    ])
    installer(pkg)
    assert pkg.run().exit_code == 1
    assert messages(log)[-1] == OUTCOME + "false"
    assert interboot(wine) is None


@pytest.mark.parametrize("options", ["q", "b"])
def test_a_mandatory_prerequisite_found_after_its_install_ends_with_0(make_package, wine, workdir, options):
    flag = workdir / "installed.flag"
    pkg, log = chain_package(make_package, options, [
        ("Mandatory", {"SetupFile": "inst.exe", "Options": "m",
                       "NoUiCommandLine": f"/marker:{wine.winpath(flag)}",
                       "BasicUiCommandLine": f"/marker:{wine.winpath(flag)}",
                       "SearchType1": "0", "SearchString1": wine.winpath(flag)}),
    ])
    installer(pkg)
    assert pkg.run().exit_code == 0
    # Found now, it is deselected again: the selection line is written for that too.
    assert messages(log)[-4:] == ["Searching for:Mandatory", "Search result:An acceptable version was found.",
                                  "Prerequisite selected for install:Mandatory", OUTCOME + "false"]


def test_neither_letter_detects_but_installs_nothing(make_package, wine, workdir):
    rec = workdir / "never.json"
    pkg, log = chain_package(make_package, "", [
        ("Missing", {"SetupFile": "inst.exe", "Options": "m", "NoUiCommandLine": f"/record:{wine.winpath(rec)}",
                     **NEVER_FOUND}),
    ])
    installer(pkg)
    assert pkg.run().exit_code == 0
    assert not rec.exists()
    assert messages(log) == ["Searching for:Missing",
                             "Search result:No acceptable version found. It must be installed from package.",
                             "Prerequisite selected for install:Missing", OUTCOME + "false"]


def test_both_letters_run_silently_with_the_basic_ui_command_lines(make_package, wine, workdir):
    rec = workdir / "both.json"
    pkg, log = chain_package(make_package, "qb", [
        ("Both", {"SetupFile": "inst.exe", "NoUiCommandLine": "/code:1",
                  "BasicUiCommandLine": f"/code:0 /record:{wine.winpath(rec)}", **NEVER_FOUND}),
    ])
    installer(pkg)
    assert pkg.run().exit_code == 0
    assert "Starting installing prerequisites in silent mode." in messages(log)
    assert records(rec)[0]["args"][0] == "/code:0"


def test_a_missing_installer_stops_the_queue_and_is_recorded_as_0(make_package, wine, workdir):
    rec = workdir / "after.json"
    pkg, log = chain_package(make_package, "q", [
        ("Gone", {"SetupFile": "missing.exe", "RetValPropName": "GoneRet", **NEVER_FOUND}),
        ("After", {"SetupFile": "inst.exe", "NoUiCommandLine": f"/record:{wine.winpath(rec)}", **NEVER_FOUND}),
    ])
    installer(pkg)
    assert pkg.run().exit_code == 0
    lines = messages(log)
    i = lines.index(f"Launching file:{wine.winpath(pkg.folder)}\\missing.exe")
    assert lines[i + 1] == "Launch failed. Error:File not found.\r\n"
    assert lines[i + 2] == "Return code of launched file:0"
    assert not rec.exists()
