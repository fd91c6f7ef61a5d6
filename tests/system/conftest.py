"""Session set-up for the system tests.

The controlling pytest process makes one Xvfb display and one throw-away Wine
prefix (64-bit, WOW64) before any test runs, and passes both to its xdist
workers through the environment; at the end it stops the prefix's server and
removes what it made. A prefix handed in through SETUP_WINEPREFIX (the test
script makes it while the build runs) is used as it is and left in place.
"""
from __future__ import annotations

import contextlib
import itertools
import os
import secrets
import shutil
import tempfile
from pathlib import Path

import pytest

from harness.display import start_xvfb
from harness.package import Package
from harness.wine import Wine, build_dir, clone_prefix, create_prefix

_session: dict = {}

# Fixtures of each area (servers, installers, prefixes) live in fixtures/*.py.
pytest_plugins = sorted(f"fixtures.{p.stem}" for p in (Path(__file__).parent / "fixtures").glob("*.py")
                        if p.stem != "__init__")


def _is_worker(config) -> bool:
    return hasattr(config, "workerinput")


def pytest_configure(config):
    config.addinivalue_line("markers", "private_prefix: the test runs in a prefix of its own")
    if _is_worker(config):
        return
    if not (build_dir() / "setup.exe").exists():
        raise pytest.UsageError(f"setup.exe is not built in {build_dir()}")
    if not os.environ.get("DISPLAY") or os.environ.get("SETUP_OWN_DISPLAY") == "1":
        proc, display = start_xvfb()
        _session["xvfb"] = proc
        os.environ["DISPLAY"] = display
    prefix = os.environ.get("SETUP_WINEPREFIX")
    if not prefix or not (Path(prefix) / "system.reg").exists():
        root = Path(tempfile.mkdtemp(prefix="setup-tests-"))
        _session["root"] = root
        prefix = str(root / "prefix")
        create_prefix(Path(prefix), os.environ["DISPLAY"])
        os.environ["SETUP_WINEPREFIX"] = prefix
    # A snapshot taken while no server runs: private prefixes are cloned from it.
    pristine = os.environ.get("SETUP_PRISTINE_PREFIX")
    if not pristine or not (Path(pristine) / "system.reg").exists():
        pristine_root = Path(tempfile.mkdtemp(prefix="setup-pristine-"))
        _session["pristine_root"] = pristine_root
        clone_prefix(Path(prefix), pristine_root / "prefix")
        os.environ["SETUP_PRISTINE_PREFIX"] = str(pristine_root / "prefix")
    wine = Wine(Path(prefix), os.environ["DISPLAY"])
    wine.start()
    _session["wine"] = wine


def pytest_unconfigure(config):
    if _is_worker(config):
        return
    wine = _session.get("wine")
    if wine and "root" in _session:
        wine.stop()
        shutil.rmtree(_session["root"], ignore_errors=True)
    if "pristine_root" in _session:
        shutil.rmtree(_session["pristine_root"], ignore_errors=True)
    proc = _session.get("xvfb")
    if proc:
        proc.kill()
        proc.wait()


@pytest.fixture(scope="session")
def wine() -> Wine:
    """The session's shared prefix."""
    return Wine(Path(os.environ["SETUP_WINEPREFIX"]), os.environ["DISPLAY"])


_counter = itertools.count()


@pytest.fixture
def workdir(wine, request) -> Path:
    """A fresh folder on the prefix's C: drive, removed after the test."""
    name = "".join(c if c.isalnum() else "_" for c in request.node.name)[:40]
    # Wine's short name of a folder is its first four characters and a 15-bit
    # hash ("TEST~BE3"). A self-deleting batch of a finished test names its
    # target by short path and retries for up to a minute; were its folder
    # gone and another test's folder to hash alike, it would delete that
    # test's files. Four random characters first make such a pair unlikely.
    folder = wine.drive_c / "t" / f"{secrets.token_hex(2)}_{name}_{os.getpid()}_{next(_counter)}"
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture
def make_package(wine, workdir):
    """make_package(exe_name="setup.exe", subfolder="pkg") -> Package"""
    def make(exe_name: str = "setup.exe", subfolder: str = "pkg", on: Wine | None = None) -> Package:
        return Package(on or wine, workdir / subfolder, exe_name)
    return make


@contextlib.contextmanager
def _own_prefix(target: Path):
    """A running clone of the pristine prefix at target, removed afterwards."""
    clone_prefix(Path(os.environ["SETUP_PRISTINE_PREFIX"]), target)
    own = Wine(target, os.environ["DISPLAY"])
    try:
        own.start()
        yield own
    finally:
        # Every process of the prefix ends before its folder goes: one that
        # outlived it would wait for ever on a server that is gone.
        own.stop()
        shutil.rmtree(target, ignore_errors=True)


@pytest.fixture(scope="session")
def record_wine(tmp_path_factory) -> Wine:
    """A prefix of its own for the tests that read HKCU\\InterbootContext.

    Every run of setup.exe that ends without a pending restart removes that
    key, so a run on another worker in the shared prefix could remove a record
    between a test's run and its check. These tests share one xdist group, so
    they run one after another on one worker, which starts this prefix once."""
    with _own_prefix(tmp_path_factory.mktemp("record") / "prefix") as own:
        yield own


@pytest.fixture
def private_wine(tmp_path) -> Wine:
    """A prefix of the test's own (a cheap clone of the session's), for tests
    that restart Windows, hold global objects or change machine-wide settings."""
    with _own_prefix(tmp_path / "prefix") as own:
        yield own
