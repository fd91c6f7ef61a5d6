"""Runs of the fetch driver (one Downloader per URL, in one process) and what
they recorded, plus the small tools the download tests use around it."""
from __future__ import annotations

import dataclasses
import json
import tempfile
import threading
from pathlib import Path

import pytest

from .wine import RunResult, Wine

# Results of the downloader besides Win32 and WinINet codes.
NO_LOCAL_PATH = 0xE0000005
CANCELED = 0xE0000008
FTP_INCOMPLETE = 0xE000000F
AUTH_REFUSED = 0xE0000012
NOT_MODIFIED = 0xE0000013
FORBIDDEN = 0xE0000016
NOT_FOUND = 0xE0000018

ERROR_INTERNET_TIMEOUT = 12002
ERROR_INTERNET_CANNOT_CONNECT = 12029
ERROR_INTERNET_LOGIN_FAILURE = 12015
ERROR_HTTP_REDIRECT_FAILED = 12156
ERROR_FILE_TOO_LARGE = 223
CERTIFICATE_ERRORS = (12037, 12038, 12044, 12045)


@dataclasses.dataclass
class Download:
    url: str
    target: str
    result: int
    ms: float
    calls: list[dict]
    progress_calls: int
    progress_sum: int
    cancel_queries: int
    cancel_ms: float | None
    queries_after_cancel: int
    running_seen: bool

    @property
    def ops(self) -> list[str]:
        return [c["op"] for c in self.calls]

    @property
    def failures(self) -> list[int]:
        return [c["code"] for c in self.calls if c["op"] == "ReportFailure"]

    def call(self, op: str) -> dict:
        return next(c for c in self.calls if c["op"] == op)


class FetchRun:
    """One run of fetch.exe; `downloads` once it has ended."""

    def __init__(self, wine: Wine, args: tuple[str, ...], timeout: float):
        self.wine = wine
        self.out = Path(tempfile.mkstemp(dir=wine.scratch, suffix=".json")[1])
        self.args = args
        self.timeout = timeout
        self.result: RunResult | None = None
        self._thread: threading.Thread | None = None

    def run(self) -> "FetchRun":
        self.result = self.wine.run(self.wine.build / "drivers" / "fetch.exe", self.wine.winpath(self.out),
                                    *self.args, timeout=self.timeout)
        return self

    def start(self) -> "FetchRun":
        """Runs it on a thread, so that the test can answer its dialogs."""
        self._thread = threading.Thread(target=self.run, daemon=True)
        self._thread.start()
        return self

    def join(self) -> "FetchRun":
        if self._thread:
            self._thread.join(self.timeout + 90)
        return self

    @property
    def downloads(self) -> list[Download]:
        assert self.result is not None and self.result.exit_code == 0, f"fetch.exe failed: {self.result}"
        data = json.loads(self.out.read_text(encoding="utf-8").splitlines()[-1])
        return [Download(**d) for d in data["downloads"]]


def fetch(wine: Wine, *args: str, timeout: float = 60) -> list[Download]:
    """Runs fetch.exe with args (options, then URL and target pairs) and waits."""
    return FetchRun(wine, tuple(str(a) for a in args), timeout).run().downloads


def fetch_one(wine: Wine, *args: str, timeout: float = 60) -> Download:
    downloads = fetch(wine, *args, timeout=timeout)
    assert len(downloads) == 1
    return downloads[0]


def fetch_in_background(wine: Wine, *args: str, timeout: float = 60) -> FetchRun:
    return FetchRun(wine, tuple(str(a) for a in args), timeout).start()


# --- the login dialog ---------------------------------------------------------

# The marks of a test that answers login or certificate dialogs in the session
# prefix. Dialogs are found by their caption, so such tests run one after
# another in one xdist group, and a dialog a failed one left open is cancelled
# after it (the login_dialogs fixture).
DIALOG_MARKS = [pytest.mark.xdist_group("download-dialogs"), pytest.mark.usefixtures("login_dialogs")]


def answers_dialogs(test):
    for mark in DIALOG_MARKS:
        test = mark(test)
    return test


LOGIN_PROMPT = "The server {host} at {realm} requires a username and password. Please enter them below."


class LoginDialog:
    """The program's login dialog, found by its caption and driven through
    winctl.exe as a user would."""

    def __init__(self, wine: Wine, window: dict):
        self.wine = wine
        self.window = window
        self.hwnd = str(window["hwnd"])

    @classmethod
    def wait(cls, wine: Wine, host: str, timeout_ms: int = 30000) -> "LoginDialog | None":
        window = wine.find_window(f"Connect to {host}", cls="#32770", timeout_ms=timeout_ms, exact=True)
        return cls(wine, window) if window else None

    def text(self, control: int) -> str:
        rc, data = self.wine.winctl("text", self.hwnd, str(control))
        assert rc == 0
        return data["text"]

    def answer(self, user: str, password: str, remember: bool = False, ok: bool = True) -> None:
        for control, text in ((1061, user), (1062, password)):
            rc, _ = self.wine.winctl("settext", self.hwnd, str(control), text)
            assert rc == 0
        rc, _ = self.wine.winctl("check", self.hwnd, "1063", "1" if remember else "0")
        assert rc == 0
        self.press(1 if ok else 2)

    def press(self, control: int) -> None:
        rc, _ = self.wine.winctl("click", self.hwnd, str(control))
        assert rc == 0

    @classmethod
    def cancel_all(cls, wine: Wine, captions: tuple[str, ...] = ("Connect to ",)) -> None:
        """Cancels every dialog still open whose caption starts with one of
        captions (after a test that failed before it answered one), so that
        none is taken for another test's. Control 2 cancels the login dialog
        and WinINet's certificate dialog alike."""
        rc, windows = wine.winctl("list")
        for window in windows if rc == 0 else []:
            if window.get("class") == "#32770" and window.get("title", "").startswith(captions):
                cls(wine, window).press(2)

    def gone(self, timeout_ms: int = 10000) -> bool:
        rc, _ = self.wine.winctl("gone", self.hwnd, str(timeout_ms))
        return rc == 0
