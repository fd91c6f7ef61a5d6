"""Command criteria (type 10): a real program, named by SearchString and
resolved like an installer file of the package, started through the shell
with the expanded SearchCmdLine; found when it ends with exit code 0."""
import itertools
import json
import os
import shutil

from harness.detection import FROM_PACKAGE, INSTALLED, Criterion as C, DetectionPackage, Prerequisite

_counter = itertools.count()


def records(path):
    return [json.loads(line) for line in path.read_text().splitlines()] if path.exists() else []


def test_commands_by_exit_code_and_show_state(wine, workdir):
    pkg = workdir / "pkg"
    files = pkg / "files"
    probe = wine.helper("probe.exe")
    files.joinpath("sub").mkdir(parents=True)
    shutil.copy2(probe, files / "check.exe")
    shutil.copy2(probe, files / "sub" / "check.exe")
    shutil.copy2(probe, pkg / "beside.exe")   # beside the program, not in the extraction folder
    elsewhere = workdir / "elsewhere" / "check.exe"
    elsewhere.parent.mkdir()
    shutil.copy2(probe, elsewhere)
    rec = {name: workdir / f"{name}.json" for name in ("shown", "hidden", "lower", "sub", "absolute", "failing")}
    w = {name: wine.winpath(path) for name, path in rec.items()}
    table = [
        (C(10, "check.exe", cmdline=f"/code:0 /record:{w['shown']}"), True),
        (C(10, "check.exe", ref="WND_HIDE", cmdline=f"/code:0 /record:{w['hidden']}"), True),
        (C(10, "check.exe", ref="wnd_hide", cmdline=f"/code:0 /record:{w['lower']}"), True),
        (C(10, "sub\\check.exe", cmdline=f"/record:{w['sub']}"), True),
        (C(10, wine.winpath(elsewhere), cmdline=f"/code:0 /record:{w['absolute']}"), True),
        (C(10, "check.exe", cmdline=f"/code:3 /record:{w['failing']}"), False),
        (C(10, "check.exe", cmdline="/code:-1"), False),
        (C(10, "check.exe", cmdline="/code:3010"), False),
        (C(10, "beside.exe", cmdline="/code:0"), False),
        (C(10, "missing.exe", cmdline="/code:0"), False),
        (C(10, "", cmdline="/code:0"), False),  # no name: nothing is handed to the shell
    ]
    package = DetectionPackage(wine, pkg)
    report = package.run([Prerequisite("Commands", [c for c, _ in table], operator=2)],
                         general={"Options": "q", "ExtractionFolder": wine.winpath(files)})
    assert report.extraction == wine.winpath(files) + "\\"
    assert report.states == [FROM_PACKAGE]
    # Each command ran once, with its exit code deciding ...
    for name, path in rec.items():
        assert len(records(path)) == 1, name
    # ... judged again one by one (the commands run a second time).
    report = package.run([Prerequisite("Commands", [c for c, _ in table], operator=2)], mode="criteria",
                         general={"Options": "q", "ExtractionFolder": wine.winpath(files)})
    assert [r["holds"] for r in report.criteria()] == [holds for _, holds in table]

    shown, hidden, lower = (records(rec[name])[0] for name in ("shown", "hidden", "lower"))
    assert (shown["show"], hidden["show"], lower["show"]) == (1, 0, 1)  # SW_SHOWNORMAL, SW_HIDE
    assert shown["exe"].lower() == wine.winpath(files / "check.exe").lower()
    # The shell starts the command in its own folder.
    assert shown["cwd"].rstrip("\\").lower() == wine.winpath(files).lower()
    assert records(rec["sub"])[0]["exe"].lower() == wine.winpath(files / "sub" / "check.exe").lower()
    assert records(rec["absolute"])[0]["exe"].lower() == wine.winpath(elsewhere).lower()


def test_default_extraction_folder_and_expanded_parameters(wine, workdir):
    """Without an ExtractionFolder the package's files lie in the temporary
    folder under DefaultProdCode; the parameters' references are expanded."""
    product = f"SetupDetectProduct_{os.getpid()}_{next(_counter)}"
    folder = wine.temp_folder() / product
    folder.mkdir()
    shutil.copy2(wine.helper("probe.exe"), folder / "check.exe")
    try:
        package = DetectionPackage(wine, workdir / "pkg")
        report = package.run(
            [Prerequisite("Command", [C(10, "check.exe",
                                        cmdline=f"/record:[TempFolder]{product}\\r.json /marker:%SETUP_DETECT_MARK%")])],
            general={"Options": "q", "DefaultProdCode": product},
            env={"SETUP_DETECT_MARK": wine.winpath(workdir / "mark")})
        assert report.states == [INSTALLED]
        assert report.extraction.lower() == (wine.winpath(folder) + "\\").lower()
        assert (workdir / "mark").exists()
        assert len(records(folder / "r.json")) == 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
