"""python3 clone.py SOURCE TARGET: a private copy of a Wine prefix (see wine.clone_prefix)."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness.wine import clone_prefix  # noqa: E402

clone_prefix(Path(sys.argv[1]), Path(sys.argv[2]))
