"""The wait dialog seen from outside: caption, texts, one window, a window
that answers while a slow job runs, and no window at all in silent mode."""
import json
import time

from harness.queue_plan import wait_for_file

TITLE = "Tarnwick Setup"  # "%s Setup" with the driver's ProductName
IDC_WAIT_TEXT = 1001


def start(wine, workdir, *extra):
    out = workdir / "wait.json"
    proc = wine.start_background(wine.driver("waitdialog.exe"), wine.winpath(out), wine.winpath(workdir), *extra)
    return proc, out


def step(out, name, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if out.exists():
            for line in out.read_text().splitlines():
                record = json.loads(line)
                if record["step"] == name:
                    return record
        time.sleep(0.05)
    raise AssertionError(f"the driver did not reach {name}")


def windows_of(wine, pid):
    rc, listing = wine.winctl("list")
    assert rc == 0
    return [w for w in listing if w["pid"] == pid]


def text(wine, hwnd, item=0):
    rc, data = wine.winctl("text", str(hwnd), str(item))
    assert rc == 0
    return data["text"]


def test_wait_dialog_shows_its_texts_in_one_window_and_answers_while_the_job_runs(wine, workdir):
    proc, out = start(wine, workdir)
    try:
        preparing = step(out, "preparing")
        hwnd = preparing["hwnd"]
        assert hwnd and preparing["created"]
        # Every answer below needs the main thread to dispatch messages while
        # the job waits on its worker.
        rc, ping = wine.winctl("ping", str(hwnd), "10000")
        assert rc == 0 and ping["ok"]
        assert text(wine, hwnd) == TITLE
        assert text(wine, hwnd, IDC_WAIT_TEXT) == "Preparing..."
        rc, info = wine.winctl("info", str(hwnd))
        assert info["class"] == "#32770" and info["visible"] and info["owner"] == 0

        (workdir / "go1").write_bytes(b"")
        searching = step(out, "searching")
        assert searching["hwnd"] == hwnd and searching["dialogs"] == 1
        assert text(wine, hwnd, IDC_WAIT_TEXT) == "Searching for prerequisites..."
        assert text(wine, hwnd) == TITLE
        rc, ping = wine.winctl("ping", str(hwnd), "10000")
        assert rc == 0 and ping["ok"]
        dialogs = [w for w in windows_of(wine, searching["pid"]) if w["class"] == "#32770"]
        assert [w["hwnd"] for w in dialogs] == [hwnd]

        (workdir / "go2").write_bytes(b"")
        end = step(out, "end")
        assert not end["created"] and end["dialogs"] == 0
        assert proc.wait(timeout=60) == 0
        rc, _ = wine.winctl("gone", str(hwnd), "5000")
        assert rc == 0
    finally:
        (workdir / "go1").write_bytes(b"")
        (workdir / "go2").write_bytes(b"")
        proc.wait(timeout=60)


def test_silent_mode_shows_no_window(wine, workdir):
    proc, out = start(wine, workdir, "silent")
    try:
        preparing = step(out, "preparing")
        assert preparing["hwnd"] == 0 and not preparing["created"] and preparing["dialogs"] == 0
        assert windows_of(wine, preparing["pid"]) == []
        (workdir / "go1").write_bytes(b"")
        searching = step(out, "searching")
        assert searching["hwnd"] == 0 and searching["dialogs"] == 0
        assert windows_of(wine, searching["pid"]) == []
        (workdir / "go2").write_bytes(b"")
        step(out, "end")
        assert proc.wait(timeout=60) == 0
    finally:
        (workdir / "go1").write_bytes(b"")
        (workdir / "go2").write_bytes(b"")
        proc.wait(timeout=60)
