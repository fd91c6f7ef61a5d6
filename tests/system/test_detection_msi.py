"""Windows Installer criteria against products that msiexec really installed:
product versions (type 3), related products of an upgrade code (type 4) and
components (type 11); a removed product is gone. msi.dll is bound at first use
by ordinal: without it, or without its entries, nothing is found and nothing
crashes."""
import shutil

import pytest

from fixtures.msi import ALPHA, BETA, GAMMA, NEVER, install
from harness.detection import FROM_PACKAGE, INSTALLED, Criterion as C, DetectionPackage, Prerequisite

pytestmark = pytest.mark.xdist_group("msi")

# (criterion, holds, versions found in any order)
TABLE = [
    (C(3, ALPHA.product), True, ["1.2.3"]),
    (C(3, ALPHA.product, "1.0", "1.5"), True, ["1.2.3"]),
    (C(3, ALPHA.product, "1.2.3", "1.2.3"), True, ["1.2.3"]),
    (C(3, ALPHA.product, "1.2.4"), False, ["1.2.3"]),
    (C(3, ALPHA.product, None, "1.2.2"), False, ["1.2.3"]),
    (C(3, BETA.product, "2.5"), True, ["2.5.0"]),
    (C(3, GAMMA.product), False, []),   # installed and removed again
    (C(3, NEVER.product), False, []),
    (C(3, "not a product code"), False, []),
    # Alpha and beta share an upgrade code: either version in range will do.
    (C(4, ALPHA.upgrade), True, ["1.2.3", "2.5.0"]),
    (C(4, ALPHA.upgrade, "2.0", "3.0"), True, ["1.2.3", "2.5.0"]),
    (C(4, ALPHA.upgrade, "1.0", "1.3"), True, ["1.2.3", "2.5.0"]),
    (C(4, ALPHA.upgrade, "1.3", "2.4"), False, ["1.2.3", "2.5.0"]),
    (C(4, ALPHA.upgrade, "3.0"), False, ["1.2.3", "2.5.0"]),
    (C(4, GAMMA.upgrade), False, []),
    (C(4, NEVER.upgrade), False, []),
    (C(11, ALPHA.component), True, []),
    (C(11, BETA.component), True, []),
    (C(11, GAMMA.component), False, []),
    (C(11, NEVER.component), False, []),
]


def judged(report):
    return [(r["holds"], sorted(r["texts"])) for r in report.criteria()]


def run_table(wine, workdir, env=None):
    package = DetectionPackage(wine, workdir / "pkg")
    return package.run([Prerequisite("Installer", [c for c, _, _ in TABLE], operator=2),
                        Prerequisite("Alpha and beta", [C(3, ALPHA.product, "1.2"), C(3, BETA.product, "2.5", "2.5"),
                                                        C(4, ALPHA.upgrade, "2.5"), C(11, BETA.component)]),
                        Prerequisite("Gamma", [C(3, GAMMA.product)], operator=1, source=("Url", "http://x/g.msi")),
                        Prerequisite("Gamma parts", [C(4, GAMMA.upgrade), C(11, GAMMA.component)], operator=1)],
                       mode="criteria", env=env)


def test_installed_products_upgrade_codes_and_components(wine, workdir, installed_products):
    report = run_table(wine, workdir)
    assert judged(report) == [(holds, sorted(texts)) for _, holds, texts in TABLE]
    assert report.states == [FROM_PACKAGE, INSTALLED, 2, FROM_PACKAGE]


def test_without_msi_dll_installer_criteria_never_hold(wine, workdir, installed_products):
    """msi.dll disabled for the process: the library cannot be bound."""
    report = run_table(wine, workdir, env={"WINEDLLOVERRIDES": "mscoree,mshtml=;msi="})
    assert judged(report) == [(False, [])] * len(TABLE)
    assert report.states == [FROM_PACKAGE, FROM_PACKAGE, 2, FROM_PACKAGE]


def test_an_msi_dll_without_the_entries_binds_nothing(private_wine, workdir):
    """A library that loads from the system folder but exports none of the
    three ordinals: the criteria are not found, and the program goes on."""
    install(private_wine, ALPHA)
    package = DetectionPackage(private_wine, private_wine.drive_c / "pkg")
    criteria = [C(3, ALPHA.product), C(4, ALPHA.upgrade), C(11, ALPHA.component)]
    prerequisites = [Prerequisite("Alpha", criteria), Prerequisite("Alpha, one of", criteria, operator=1)]
    assert package.run(prerequisites).states == [INSTALLED, INSTALLED]

    syswow64 = private_wine.drive_c / "windows" / "syswow64"
    (syswow64 / "msi.dll").unlink()  # a hard link into the pristine prefix: replaced, never written through
    shutil.copy2(private_wine.build / "fixtures" / "planted" / "msi.dll", syswow64 / "msi.dll")
    report = package.run(prerequisites, mode="criteria", env={"WINEDLLOVERRIDES": "mscoree,mshtml=;msi=n"})
    assert (syswow64 / "msi.dll.loaded").exists(), "the stand-in msi.dll was not the one loaded"
    assert report.states == [FROM_PACKAGE, FROM_PACKAGE]
    assert judged(report) == [(False, [])] * 3
