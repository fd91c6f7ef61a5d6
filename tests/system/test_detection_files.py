"""File criteria (type 0) against real files with version resources: full
paths, property references, bare names over the fixed drives with a depth,
files without a version resource, and the 64-bit system folder."""
import itertools
import os
import shutil

import pytest

from harness.detection import FROM_PACKAGE, INSTALLED, Criterion as C, DetectionPackage, Prerequisite
from harness.registry import delete_key, import_keys

_counter = itertools.count()

# The fixtures and their versions as detection prints them.
VERSIONS = {"detect_v1.dll": "1.0", "detect_v2.dll": "2.0", "detect_v201.dll": "2.0.0.1",
            "detect_v35.dll": "3.5", "versioned.dll": "1.2.3.4", "big.dll": "65535.65534.3",
            "noversion.dll": "0.0.0.0"}


def unique(stem: str) -> str:
    return f"{stem}_{os.getpid()}_{next(_counter)}"


def fixture(wine, name):
    return wine.build / "fixtures" / name


def put(wine, name, folder, as_name=None):
    folder.mkdir(parents=True, exist_ok=True)
    target = folder / (as_name or name)
    shutil.copy2(fixture(wine, name), target)
    return target


def judge(wine, workdir, table, options="", env=None):
    """Runs every criterion of the table in one prerequisite (operator 2) and
    compares what each one found and whether it held."""
    report = DetectionPackage(wine, workdir / "pkg").run(
        [Prerequisite("Files", [c for c, _, _ in table], operator=2, options=options)], mode="criteria", env=env)
    failures = [(c, holds, texts, r) for (c, holds, texts), r in zip(table, report.criteria())
                if r["holds"] != holds or (texts is not None and r["texts"] != texts)]
    assert not failures, "\n".join(map(str, failures))


def test_full_paths_inside_and_outside_the_range(wine, workdir):
    files = workdir / "files"
    for name in VERSIONS:
        put(wine, name, files)
    f = wine.winpath(files) + "\\"
    judge(wine, workdir, [
        (C(0, f + "detect_v2.dll", "1.0", "2.0"), True, ["2.0"]),  # both bounds inclusive
        (C(0, f + "detect_v1.dll", "1.0", "2.0"), True, ["1.0"]),
        (C(0, f + "detect_v201.dll", "1.0", "2.0"), False, ["2.0.0.1"]),
        (C(0, f + "detect_v35.dll", "3.0"), True, ["3.5"]),
        (C(0, f + "detect_v35.dll", None, "3.4.9"), False, ["3.5"]),
        (C(0, f + "versioned.dll", "1.2.3.4", "1.2.3.4"), True, ["1.2.3.4"]),
        (C(0, f + "big.dll"), True, ["65535.65534.3"]),
        # Without a version resource: "0.0.0.0", which only a criterion without bounds accepts.
        (C(0, f + "noversion.dll"), True, ["0.0.0.0"]),
        (C(0, f + "noversion.dll", "0.0.0.1"), False, ["0.0.0.0"]),
        (C(0, f + "noversion.dll", None, "9"), False, ["0.0.0.0"]),
        (C(0, f + "missing.dll"), False, []),
        # A wildcard finds the file, but no version can be read through it.
        (C(0, f + "detect_v3*.dll"), True, ["0.0.0.0"]),
        (C(0, f + "detect_v3*.dll", "3.0"), False, ["0.0.0.0"]),
    ])


def test_paths_with_property_references(wine, workdir):
    temp = wine.temp_folder()
    sub = unique("detectref")
    put(wine, "detect_v2.dll", temp / sub)
    alone = unique("detectalone") + ".dll"
    put(wine, "detect_v35.dll", temp, as_name=alone)
    put(wine, "detect_v1.dll", workdir / "env")
    put(wine, "detect_v2.dll", workdir / "files64")
    put(wine, "detect_v1.dll", workdir / "files32", as_name="detect_v2.dll")
    key = f"HKLM\\Software\\{unique('SetupDetectDir')}"
    import_keys(wine, {key: {"Dir": ("sz", wine.winpath(workdir / "files64") + "\\")}}, view=64)
    import_keys(wine, {key: {"Dir": ("sz", wine.winpath(workdir / "files32") + "\\")}}, view=32)
    try:
        common = [
            (C(0, f"[TempFolder]{sub}\\detect_v2.dll", "2.0", "2.0"), True, ["2.0"]),
            # A reference without a backslash is expanded and searched once,
            # not spread over the drives.
            (C(0, f"[TempFolder]{alone}", "3.5"), True, ["3.5"]),
            (C(0, f"[WindowsVolume]{wine.winpath(workdir)[3:]}\\env\\detect_v1.dll"), True, ["1.0"]),
            (C(0, "%SETUP_DETECT_DIR%\\detect_v1.dll", "1.0", "1.0"), True, ["1.0"]),
            (C(0, "%SETUP_DETECT_UNSET%\\detect_v1.dll"), False, []),
        ]
        env = {"SETUP_DETECT_DIR": wine.winpath(workdir / "env")}
        # A registry reference reads the prerequisite's view: the 64-bit one
        # with "x" (Dir names files64, holding 2.0), else the 32-bit one.
        by_registry = C(0, f"!{key}\\Dir!detect_v2.dll", "2.0", "2.0")
        judge(wine, workdir, common + [(by_registry, True, ["2.0"])], options="x", env=env)
        judge(wine, workdir, common + [(by_registry, False, ["1.0"])], env=env)
    finally:
        shutil.rmtree(temp / sub, ignore_errors=True)
        (temp / alone).unlink(missing_ok=True)
        delete_key(wine, key, 64)
        delete_key(wine, key, 32)


def test_bare_names_over_the_fixed_drives(wine, workdir):
    """A bare name is sought from the root of every fixed drive (C: and Z: under
    Wine), as deep as the depth after "?" reaches."""
    top = wine.drive_c / unique("setupdetect")   # C:\<top>: depth 1
    at_root = unique("detectroot") + ".dll"      # C:\<name>: depth 0
    at_one = unique("detectone") + ".dll"
    at_two = unique("detecttwo") + ".dll"        # C:\t\<workdir>\<name>: depth 2
    put(wine, "detect_v2.dll", top, as_name=at_one)
    put(wine, "detect_v35.dll", wine.drive_c, as_name=at_root)
    put(wine, "detect_v1.dll", workdir, as_name=at_two)
    try:
        judge(wine, workdir, [
            (C(0, at_root), True, ["3.5"]),
            (C(0, at_one), False, []),
            (C(0, at_one + "?0"), False, []),
            (C(0, at_one + "?1", "2.0", "2.0"), True, ["2.0"]),
            (C(0, at_one + "? 1"), True, ["2.0"]),            # blanks before the depth
            (C(0, at_one + "?1", "3.0"), False, ["2.0"]),     # found, out of range: the search goes on
            (C(0, at_two + "?1"), False, []),
            (C(0, at_two + "?2", "1.0", "1.0"), True, ["1.0"]),
        ])
    finally:
        shutil.rmtree(top, ignore_errors=True)
        (wine.drive_c / at_root).unlink(missing_ok=True)


def test_the_64_bit_system_folder_only_with_x(wine, workdir):
    """With "x" WOW64 file-system redirection is off for the search, so the
    32-bit program sees the real system32 (64-bit) instead of SysWOW64."""
    windows = wine.drive_c / "windows"
    only64 = unique("detect64") + ".dll"
    only32 = unique("detect32") + ".dll"
    # New names only: the prefix's own system files are never written through.
    put(wine, "detect_v2.dll", windows / "system32", as_name=only64)
    put(wine, "detect_v35.dll", windows / "syswow64", as_name=only32)
    try:
        criteria = [C(0, f"[SystemFolder]{only64}", "2.0"), C(0, f"C:\\windows\\system32\\{only64}"),
                    C(0, f"[SystemFolder]{only32}", "3.5"), C(0, f"C:\\windows\\system32\\{only32}")]
        package = DetectionPackage(wine, workdir / "pkg")
        # The search with "x" comes first in the process: its file versions are
        # read although redirection is off while it runs.
        prerequisites = [Prerequisite("64-bit file", criteria[:1], options="x"),
                         Prerequisite("64-bit file, literal path", criteria[1:2], options="mx"),
                         Prerequisite("64-bit file without x", criteria[:1]),
                         Prerequisite("32-bit file", criteria[2:3]),
                         Prerequisite("32-bit file, literal path", criteria[3:4]),
                         Prerequisite("32-bit file with x", criteria[2:3], options="x"),
                         Prerequisite("32-bit file with x, literal path", criteria[3:4], options="x")]
        report = package.run(prerequisites, mode="criteria")
        assert report.states == [INSTALLED, INSTALLED, FROM_PACKAGE, INSTALLED, INSTALLED,
                                 FROM_PACKAGE, FROM_PACKAGE]
        assert report.criteria(0)[0]["texts"] == ["2.0"]
        assert report.criteria(3)[0]["texts"] == ["3.5"]
    finally:
        (windows / "system32" / only64).unlink(missing_ok=True)
        (windows / "syswow64" / only32).unlink(missing_ok=True)
