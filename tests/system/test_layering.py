"""The layering of src/ as tools/check-layers holds it: the tree as it stands
passes, and a copy of it with one planted include that points up a layer, or
sideways within one, fails with that include's file and line. Needs no Wine."""
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
CHECK = ROOT / "tools" / "check-layers"


def check(root: Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(CHECK), "--root", str(root)], capture_output=True, text=True,
                          timeout=60)


@pytest.fixture
def tree(tmp_path) -> Path:
    """A copy of src/ to plant includes in."""
    shutil.copytree(ROOT / "src", tmp_path / "src")
    return tmp_path


def plant(tree: Path, relative: str, line: str) -> None:
    """Puts line in as the file's second line."""
    path = tree / relative
    lines = path.read_text(encoding="utf-8").splitlines(keepends=True)
    lines.insert(1, line + "\n")
    path.write_text("".join(lines), encoding="utf-8")


def test_every_include_of_the_tree_points_down():
    result = check(ROOT)
    assert (result.returncode, result.stdout) == (0, "")


@pytest.mark.parametrize("relative, include, complaint", [
    ("src/support/Paths.cpp", '#include "ui/WaitDialog.h"', "folder 'support' includes 'ui' which is above it"),
    ("src/detect/DetectionEngine.cpp", '#include "settings/SetupConfiguration.h"',
     "folder 'detect' includes 'settings' which is above it"),
    ("src/chain/PrerequisiteRunner.h", '#  include <ui/ProgressDialog.h>', "folder 'chain' includes 'ui' which is above it"),
    ("src/detect/FileVersion.h", '#include "package/PackageContext.h"',
     "folder 'detect' includes 'package' which is beside it"),
    ("src/net/Url.cpp", '#include "../ui/LoginDialog.h"', "folder 'net' includes 'ui' which is above it"),
    # A bare name that only an include path could find in another folder.
    ("src/settings/SettingsRecords.cpp", '#include "WaitDialog.h"', "folder 'settings' includes 'ui' which is above it"),
    ("src/app/main.cpp", '#include "tools/Helper.h"', "folder 'app' includes 'tools' which has no place in the layer order"),
])
def test_a_planted_include_that_points_up_or_sideways_fails_with_its_place(tree, relative, include, complaint):
    plant(tree, relative, include)
    result = check(tree)
    assert result.returncode == 1
    assert result.stdout.splitlines()[0] == f"{relative}:2: {complaint}"
    assert len(result.stdout.splitlines()) == 2  # the one complaint and the summary


def test_includes_that_point_down_or_stay_at_home_pass(tree):
    plant(tree, "src/app/main.cpp", '#include "support/Text.h"')
    plant(tree, "src/ui/WaitDialog.cpp", '#include "chain/PrerequisiteRunner.h"')
    plant(tree, "src/net/Url.cpp", '#include "Url.h"')
    plant(tree, "src/support/Paths.cpp", "#include <windows.h>")
    result = check(tree)
    assert (result.returncode, result.stdout) == (0, "")


def test_a_folder_outside_the_order_fails(tree):
    (tree / "src" / "extra").mkdir()
    (tree / "src" / "extra" / "Thing.cpp").write_text('#include "support/Text.h"\n', encoding="utf-8")
    result = check(tree)
    assert result.returncode == 1
    assert result.stdout.splitlines()[0] == "src/extra/Thing.cpp:1: folder 'extra' has no place in the layer order"
