"""Registry criteria (types 1, 2 and 5 to 9) against real keys and values of
every type, in the 64-bit view (prerequisite option "x") and the 32-bit view
(without it). One key tree per test run, different in the two views."""
import itertools
import os

import pytest

from harness.detection import FROM_PACKAGE, Criterion as C, DetectionPackage, Prerequisite
from harness.registry import delete_key, import_keys

_counter = itertools.count()


@pytest.fixture
def tree(wine):
    """HKLM\\Software\\<unique>: what each view holds."""
    base = f"HKLM\\Software\\SetupDetect_{os.getpid()}_{next(_counter)}"
    import_keys(wine, {
        base + "\\Versions\\1.1": {},
        base + "\\Versions\\2.0": {},
        base + "\\Empty": {},
        base + "\\Only64": {},
        base + "\\Values": {
            "": ("sz", "default"),
            "sz": ("sz", "2.5.1"),
            "expand": ("expand", "3.1"),
            "multi": ("multi", ["4.2", "9.9"]),
            "binary": ("binary", "5.3".encode("utf-16-le")),
            "dword": ("dword", 6),
            "dword5": ("dword", 5),
            "big": ("dword", 4294967295),
            "three": ("dword", 3000000000),
            "half": ("dword", 2147483648),
            "build": ("dword", 378389),
            "qword": ("qword", 7),
            "emptysz": ("sz", ""),
            "text": ("sz", "Hello World"),
            "digits": ("sz", "6a"),
        },
    }, view=64)
    import_keys(wine, {
        base + "\\Versions\\3.0": {},
        base + "\\Only32": {},
        base + "\\Values": {"sz": ("sz", "1.0.32")},
    }, view=32)
    yield base
    delete_key(wine, base, 64)
    delete_key(wine, base, 32)


def cases(base):
    """(64-bit view, criterion, holds, what the search produced)."""
    v = base + "\\Values\\"
    return [
        # Type 1: subkey names as versions, in the order the registry lists them.
        (True, C(1, base + "\\Versions"), True, {"texts": ["1.1", "2.0"]}),
        (True, C(1, base + "\\Versions", "1.0", "1.5"), True, {}),
        (True, C(1, base + "\\Versions", "1.0", "1.1"), True, {}),  # bounds are inclusive
        (True, C(1, base + "\\Versions", "1.2", "1.9"), False, {}),
        (True, C(1, base + "\\Versions", "2.1"), False, {}),
        (True, C(1, base + "\\Empty"), False, {"texts": []}),  # no subkey: nothing to judge
        (True, C(1, base + "\\Missing"), False, {"texts": []}),
        (False, C(1, base + "\\Versions"), True, {"texts": ["3.0"]}),
        (False, C(1, base + "\\Versions", "2.5"), True, {}),
        (True, C(1, base + "\\Versions", "2.5"), False, {}),
        # Type 2: a number value read as its decimal text, any other value as
        # UTF-16 text up to its first NUL.
        (True, C(2, v + "sz", "2.5", "2.6"), True, {"texts": ["2.5.1"]}),
        (True, C(2, v + "sz", "3"), False, {}),
        (False, C(2, v + "sz"), True, {"texts": ["1.0.32"]}),
        (False, C(2, v + "sz", "2.0"), False, {}),
        (True, C(2, v + "expand", "3.0", "3.2"), True, {"texts": ["3.1"]}),
        (True, C(2, v + "multi", "4.2", "4.2"), True, {"texts": ["4.2"]}),
        (True, C(2, v + "binary", "5"), True, {"texts": ["5.3"]}),
        (True, C(2, v + "dword"), True, {"texts": ["6"]}),
        (True, C(2, v + "dword", "0.1"), True, {}),
        (True, C(2, v + "build", "378389"), True, {"texts": ["378389"]}),
        (True, C(2, v + "build", "378390"), False, {}),
        (True, C(2, v + "qword", "7", "7"), True, {"texts": ["7"]}),
        (True, C(2, v + "emptysz"), True, {"texts": [""]}),
        (True, C(2, v + "missing"), False, {"texts": []}),
        (True, C(2, "NoBackslash"), False, {"texts": []}),
        # Types 5 and 6: the key opens, or does not, in the view asked for.
        (True, C(5, base + "\\Only64"), True, {}),
        (True, C(6, base + "\\Only64"), False, {}),
        (False, C(5, base + "\\Only64"), False, {}),
        (False, C(6, base + "\\Only64"), True, {}),
        (False, C(5, base + "\\Only32"), True, {}),
        (True, C(5, base + "\\Only32"), False, {}),
        (True, C(5, base.replace("HKLM", "HKEY_LOCAL_MACHINE", 1)), True, {}),
        (True, C(5, base.replace("HKLM", "hklm", 1)), True, {}),
        (True, C(5, "HKLM"), False, {}),   # no backslash: no root, nothing opens
        (True, C(6, "HKLM"), True, {}),
        # Types 7 and 8: the value exists, of any type.
        (True, C(7, v + "qword"), True, {}),
        (True, C(8, v + "qword"), False, {}),
        (False, C(7, v + "qword"), False, {}),
        (False, C(8, v + "qword"), True, {}),
        (True, C(7, v), True, {}),  # the key's default value
        (True, C(7, v + "missing"), False, {}),
        (True, C(8, v + "missing"), True, {}),
        (True, C(7, "NoBackslash"), False, {}),
        (True, C(8, "NoBackslash"), True, {}),
        # Type 9: every operator letter over a string value ...
        (True, C(9, v + "text", ref="Clo W"), True, {"found": True, "value": "Hello World"}),
        (True, C(9, v + "text", ref="Cxyz"), False, {}),
        (True, C(9, v + "text", ref="DHello"), True, {}),
        (True, C(9, v + "text", ref="DHello World"), False, {}),
        (True, C(9, v + "text", ref="EWorld"), True, {}),
        (True, C(9, v + "text", ref="EHello"), False, {}),
        (True, C(9, v + "text", ref="EXHello World"), False, {}),  # longer than the value
        (True, C(9, v + "text", ref="MHello World"), True, {}),
        (True, C(9, v + "text", ref="Mhello world"), False, {}),   # case counts
        (True, C(9, v + "text", ref="SHello"), True, {}),
        (True, C(9, v + "text", ref="SWorld"), False, {}),
        (True, C(9, v + "text", ref="Xxyz"), True, {}),
        (True, C(9, v + "text", ref="XWorld"), False, {}),
        (True, C(9, v + "text", ref="S"), True, {}),   # an empty reference begins every value
        (True, C(9, v + "text", ref="X"), False, {}),  # ... and is contained in every value
        (True, C(9, v + "text", ref=""), False, {}),
        (True, C(9, v + "text", ref="mHello World"), False, {}),
        (True, C(9, v + "text", ref="ZHello World"), False, {}),
        # ... numbers compared as numbers, digits only ...
        (True, C(9, v + "dword", ref="G5"), True, {"found": True, "value": "6"}),
        (True, C(9, v + "dword", ref="G6"), False, {}),
        (True, C(9, v + "dword", ref="L7"), True, {}),
        (True, C(9, v + "dword", ref="L6"), False, {}),
        (True, C(9, v + "dword5", ref="G5"), False, {}),
        (True, C(9, v + "digits", ref="G5"), False, {"value": "6a"}),
        (True, C(9, v + "big", ref="M4294967295"), True, {"value": "4294967295"}),
        # ... past 2^31 as well: every 32-bit number compares as its value ...
        (True, C(9, v + "big", ref="G5"), True, {}),
        (True, C(9, v + "big", ref="L5"), False, {}),
        (True, C(9, v + "big", ref="G4294967294"), True, {}),
        (True, C(9, v + "three", ref="G5"), True, {"value": "3000000000"}),
        (True, C(9, v + "three", ref="L5"), False, {}),
        (True, C(9, v + "three", ref="L4294967295"), True, {}),
        (True, C(9, v + "half", ref="G2147483647"), True, {"value": "2147483648"}),
        (True, C(9, v + "half", ref="L2147483647"), False, {}),
        (True, C(9, v + "dword", ref="L3000000000"), True, {}),
        (True, C(9, v + "big", ref="G-1"), False, {}),  # a sign is no digit: never a number
        # ... only strings and 32-bit numbers read; the view decides which value.
        (True, C(9, v + "expand", ref="S"), False, {"found": False}),
        (True, C(9, v + "qword", ref="S"), False, {"found": False}),
        (True, C(9, v + "missing", ref="S"), False, {"found": False}),
        (True, C(9, "NoBackslash", ref="S"), False, {"found": False}),
        (False, C(9, v + "sz", ref="M1.0.32"), True, {}),
        (True, C(9, v + "sz", ref="M1.0.32"), False, {}),
    ]


def test_registry_criteria_in_both_views(wine, workdir, tree):
    table = cases(tree)
    in64 = [c for view64, c, _, _ in table if view64]
    in32 = [c for view64, c, _, _ in table if not view64]
    package = DetectionPackage(wine, workdir / "pkg")
    # Operator 2 runs every criterion; the driver then reports each one.
    report = package.run([Prerequisite("Registry x64", in64, operator=2, options="x"),
                          Prerequisite("Registry x86", in32, operator=2)], mode="criteria")
    assert report.states == [FROM_PACKAGE, FROM_PACKAGE]
    results = iter(report.criteria(0)), iter(report.criteria(1))
    failures = []
    for view64, criterion, holds, produced in table:
        result = next(results[0] if view64 else results[1])
        got = {key: result[key] for key in produced}
        if result["holds"] != holds or got != produced:
            failures.append((view64, criterion, holds, produced, result))
    assert not failures, "\n".join(map(str, failures))


def test_a_key_tree_found_in_its_own_view_only(wine, workdir, tree):
    """The whole prerequisite, AND of three criteria, in one view and not the other."""
    criteria = [C(1, tree + "\\Versions", "1.0", "2.0"), C(5, tree + "\\Only64"), C(2, tree + "\\Values\\sz", "2.5")]
    package = DetectionPackage(wine, workdir / "pkg")
    report = package.run([Prerequisite("In 64", criteria, options="x"), Prerequisite("In 32", criteria)])
    assert report.states == [0, FROM_PACKAGE]
