"""The download and extraction folders of a configuration: how each setting is
resolved, and that each is resolved once per process (one driver run a case)."""
import pytest

from harness.package import ini_bytes

T = "<temp>"  # stands for the prefix's temporary folder, with its final backslash
P = "<program>"  # the driver's own folder, with its final backslash
D = "<drive>"  # the drive of the driver's folder, such as Z:


def run_folders(wine, workdir, general: dict[str, str], env=None) -> dict[str, str]:
    settings = workdir / "folders.ini"
    body = "[GeneralOptions]\n" + "".join(f"{k}={v}\n" for k, v in general.items())
    settings.write_bytes(ini_bytes(body))
    out = workdir / "folders.txt"
    result = wine.run(wine.driver("configfolders.exe"), wine.winpath(settings), wine.winpath(out), env=env)
    assert result.exit_code == 0, result
    lines = out.read_bytes().decode("utf-16").splitlines()
    values = dict(line.split("=", 1) for line in lines)
    assert values["temp"].endswith("\\") and values["temp"].startswith("C:\\")
    return values


CASES = [
    # (GeneralOptions, download folder, extraction folder)
    ({}, T, T),
    ({"DefaultProdCode": "{A1B2}"}, T + "{A1B2}\\", T + "{A1B2}\\"),
    ({"DownloadFolder": "[TempFolder]dl", "ExtractionFolder": "[TempFolder]ex", "DefaultProdCode": "P"},
     T + "dl\\", T + "ex\\"),
    ({"DownloadFolder": "C:\\a. \\b..\\c", "ExtractionFolder": "C:\\x \\y\\"}, "C:\\a\\b\\c\\", "C:\\x\\y\\"),
    ({"DownloadFolder": "[WindowsVolume]downloads", "ExtractionFolder": "C:\\"}, "C:\\downloads\\", "C:\\"),
    # A setting that expands to nothing stays empty: the default stands in only
    # for an empty setting.
    ({"DownloadFolder": "%SETUP_TEST_NEVER_SET%", "ExtractionFolder": "%SETUP_TEST_NEVER_SET%",
      "DefaultProdCode": "P"}, "", ""),
    ({"DownloadFolder": "%SETUP_FOLDERS_ROOT%\\dl", "DefaultProdCode": "P"}, "C:\\Env Root\\dl\\", T + "P\\"),
    # A relative download folder lies under the program's folder; one with a
    # single leading backslash on the program's drive.
    ({"DownloadFolder": "dl"}, P + "dl\\", T),
    ({"DownloadFolder": "dl. \\sub\\"}, P + "dl\\sub\\", T),
    ({"DownloadFolder": "\\dl\\x"}, D + "\\dl\\x\\", T),
    ({"DownloadFolder": "\\\\srv\\share\\dl"}, "\\\\srv\\share\\dl\\", T),
]


@pytest.mark.parametrize("general, download, extraction", CASES)
def test_folders_are_resolved_once(wine, workdir, general, download, extraction):
    values = run_folders(wine, workdir, general, env={"SETUP_FOLDERS_ROOT": "C:\\Env Root"})
    temp = values["temp"]
    program = wine.winpath(wine.driver("configfolders.exe").parent) + "\\"
    download = download.replace(T, temp).replace(P, program).replace(D, program[:2])
    extraction = extraction.replace(T, temp)
    assert values["download"] == download
    assert values["extraction"] == extraction
    # The resolved text is written back into the general options ...
    assert values["download_stored"] == download
    assert values["extraction_stored"] == extraction
    # ... and answers every later request, whatever the record holds by then,
    # from any configuration of the process.
    assert values["download_again"] == download
    assert values["extraction_again"] == extraction
    assert values["download_second"] == download
    assert values["extraction_second"] == extraction


def test_default_folder_and_normalised_extraction_setting(wine, workdir):
    values = run_folders(wine, workdir, {"ExtractionFolder": "[TempFolder]ex. ", "DefaultProdCode": "Prod"})
    assert values["default"] == values["temp"] + "Prod\\"
    # Read normalised, without a backslash after the folder reference.
    assert values["extraction_read"] == "[TempFolder]ex\\"
    assert values["extraction"] == values["temp"] + "ex\\"
