"""How criteria combine: operator 0 (AND) and 1 (OR) stop as soon as the
answer is decided, which a later command that would leave a marker proves;
any other operator runs everything and finds nothing."""
import pytest

from harness.detection import FROM_PACKAGE, INSTALLED, Criterion as C, DetectionPackage, Prerequisite

MISSING_KEY = "HKLM\\Software\\SetupDetectNoSuchKey\\Anywhere"
HOLDS = C(6, MISSING_KEY)       # the key is absent: holds
FAILS = C(5, MISSING_KEY)       # the key is present: does not hold


def marker_command(name):
    return C(10, "check.exe", cmdline=f"/code:0 /marker:{name}")


@pytest.mark.parametrize("operator, first, state, runs", [
    (0, FAILS, FROM_PACKAGE, False),  # AND stops at the first criterion that fails
    (0, HOLDS, INSTALLED, True),
    (1, HOLDS, INSTALLED, False),     # OR stops at the first that holds
    (1, FAILS, INSTALLED, True),
    (2, HOLDS, FROM_PACKAGE, True),   # any other operator runs everything, finds nothing
    (2, FAILS, FROM_PACKAGE, True),
    (-1, HOLDS, FROM_PACKAGE, True),
])
def test_early_stop_and_the_operators(wine, workdir, operator, first, state, runs):
    pkg = workdir / "pkg"
    (pkg / "files").mkdir(parents=True)
    (pkg / "files" / "check.exe").write_bytes(wine.helper("probe.exe").read_bytes())
    marker = workdir / "ran"
    package = DetectionPackage(wine, pkg)
    report = package.run([Prerequisite("Combined", [first, marker_command(wine.winpath(marker))], operator=operator)],
                         general={"Options": "q", "ExtractionFolder": wine.winpath(pkg / "files")})
    assert report.states == [state]
    assert marker.exists() is runs


def test_no_criteria_and_the_operator_missing(wine, workdir):
    package = DetectionPackage(wine, workdir / "pkg")
    report = package.run([Prerequisite("AND of nothing", [], operator=0),
                          Prerequisite("OR of nothing", [], operator=1),
                          Prerequisite("Operator 2 of nothing", [], operator=2),
                          # No Operator key: AND, as for 0.
                          Prerequisite("No operator", [FAILS], operator=None),
                          Prerequisite("No operator, holds", [HOLDS], operator=None)])
    assert report.states == [INSTALLED, FROM_PACKAGE, FROM_PACKAGE, FROM_PACKAGE, INSTALLED]


def test_types_outside_the_table_hold_without_a_search(wine, workdir):
    package = DetectionPackage(wine, workdir / "pkg")
    report = package.run([Prerequisite("Odd types", [C(12, "anything"), C(-1, MISSING_KEY), C(99, "")]),
                          Prerequisite("Odd and failing", [C(12, "anything"), FAILS])], mode="criteria")
    assert report.states == [INSTALLED, FROM_PACKAGE]
    assert [r["holds"] for r in report.criteria(0)] == [True, True, True]
