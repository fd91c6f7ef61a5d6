"""Logins that servers demand during HTTP downloads, answered in the real login
dialog: remembered for the process or asked again, refused, and the dialog's
look at its minimum size and widened (screenshots for a look by eye only)."""
import base64
import concurrent.futures
import hashlib
import json
import os
import tempfile
import time
from pathlib import Path

from harness.chain import NEVER_FOUND, messages, settings_text
from harness.downloads import AUTH_REFUSED, DIALOG_MARKS, LOGIN_PROMPT, LoginDialog, fetch_in_background
from harness.package import Package
from harness.servers import payload

pytestmark = DIALOG_MARKS  # every test here answers login dialogs


def basic(user, password):
    return "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()


def auth_url(server, host, name, user="alice", password="secret", realm="Staff", size=5000, seed=31):
    return (f"http://{host}:{server.port}/auth/{name}?size={size}&seed={seed}"
            f"&user={user}&password={password}&realm={realm}")


def two_downloads(wine, server, name, workdir, first=None, second=None):
    """Two logins in one process: 127.0.0.1, then localhost (another host, so
    that WinINet's own per-host memory of a login plays no part)."""
    return fetch_in_background(
        wine,
        auth_url(server, "127.0.0.1", name, **(first or {})), wine.winpath(workdir / "one.exe"),
        auth_url(server, "localhost", name, **(second or {})), wine.winpath(workdir / "two.exe"),
        timeout=40)


def test_remembered_credentials_serve_the_next_server_without_a_dialog(wine, fault_server, workdir, unique):
    name = unique("a")
    run = two_downloads(wine, fault_server, name, workdir, {"realm": "First Realm"}, {"realm": "Second Realm"})
    dialog = LoginDialog.wait(wine, "127.0.0.1")
    assert dialog, "no login dialog"
    assert dialog.text(0) == "Connect to 127.0.0.1"
    assert dialog.text(1067) == LOGIN_PROMPT.format(host="127.0.0.1", realm="First Realm")
    dialog.answer("alice", "secret", remember=True)
    one, two = run.join().downloads  # a second dialog would stop the run until its time-out
    assert (one.result, two.result) == (0, 0)
    assert (workdir / "two.exe").read_bytes() == payload(5000, 31)
    second = [r for r in fault_server.requests if name in r.path and r.headers.get("host", "").startswith("localhost")]
    assert basic("alice", "secret") in [r.headers.get("authorization") for r in second]


def test_credentials_not_remembered_are_asked_for_again(wine, fault_server, workdir, unique):
    name = unique("a")
    run = two_downloads(wine, fault_server, name, workdir)
    first = LoginDialog.wait(wine, "127.0.0.1")
    assert first, "no first login dialog"
    first.answer("alice", "secret", remember=False)
    second = LoginDialog.wait(wine, "localhost")
    assert second, "no second login dialog"
    second.answer("alice", "secret")
    one, two = run.join().downloads
    assert (one.result, two.result) == (0, 0)


def test_setup_exe_asks_for_a_login_in_its_own_dialog(wine, fault_server, workdir, unique):
    """The whole program, silent as packagers ship it: the login dialog still
    comes (the provider below the dialogs was handed it at start) and the
    typed pair brings the installer."""
    pkg = Package(wine, workdir / "pkg")
    log = workdir / "setup.log"
    name = unique("a")
    pkg.write_ini(settings_text(
        {"Options": "q", "DownloadFolder": wine.winpath(workdir / "downloads")},
        [("Guarded", {"Url": auth_url(fault_server, "127.0.0.1", name), "MD5": hashlib.md5(payload(5000, 31)).hexdigest(),
                      **NEVER_FOUND})],
        {"LogFile": wine.winpath(log)}))
    run = concurrent.futures.ThreadPoolExecutor(1).submit(pkg.run, timeout=120)
    dialog = LoginDialog.wait(wine, "127.0.0.1")
    assert dialog, "no login dialog"
    assert dialog.text(1067) == LOGIN_PROMPT.format(host="127.0.0.1", realm="Staff")
    dialog.answer("alice", "secret")
    assert run.result().exit_code == 0
    lines = messages(log)
    assert "Downloaded file was accepted." in lines
    tried = [r.headers.get("authorization") for r in fault_server.requests if name in r.path]
    assert basic("alice", "secret") in tried


def test_cancel_in_the_login_dialog_refuses_the_download(wine, fault_server, workdir, unique):
    name = unique("a")
    run = fetch_in_background(wine, auth_url(fault_server, "127.0.0.1", name), wine.winpath(workdir / "x.exe"))
    dialog = LoginDialog.wait(wine, "127.0.0.1")
    assert dialog, "no login dialog"
    dialog.answer("alice", "secret", remember=True, ok=False)
    (d,) = run.join().downloads
    assert d.result == AUTH_REFUSED
    assert d.failures == [AUTH_REFUSED]
    assert not (workdir / "x.exe").exists() and not (workdir / "x.exe.part").exists()


def test_a_remembered_pair_that_the_server_rejects_brings_the_dialog_back(wine, fault_server, workdir, unique):
    name = unique("a")
    run = two_downloads(wine, fault_server, name, workdir, second={"user": "bob", "password": "other"})
    first = LoginDialog.wait(wine, "127.0.0.1")
    assert first, "no first login dialog"
    first.answer("alice", "secret", remember=True)
    again = LoginDialog.wait(wine, "localhost")
    assert again, "the rejected remembered pair did not bring the dialog back"
    again.answer("", "", ok=False)
    one, two = run.join().downloads
    assert (one.result, two.result) == (0, AUTH_REFUSED)
    tried = [r.headers.get("authorization") for r in fault_server.requests
             if name in r.path and r.headers.get("host", "").startswith("localhost")]
    assert basic("alice", "secret") in tried  # the remembered pair went out first


def test_the_dialog_at_its_minimum_size_and_widened(wine, fault_server, workdir, unique):
    """Screenshots for a look by eye (kept out of the repository); the layout
    itself is checked by the dialog's unit tests."""
    name = unique("a")
    run = fetch_in_background(wine, auth_url(fault_server, "127.0.0.1", name, realm="Screenshot Realm"),
                              wine.winpath(workdir / "s.exe"))
    dialog = LoginDialog.wait(wine, "127.0.0.1")
    assert dialog, "no login dialog"
    folder = Path(os.environ.get("SETUP_SCREENSHOTS", tempfile.gettempdir())) / "setup-login-dialog"
    folder.mkdir(parents=True, exist_ok=True)
    wine.screenshot(folder / "minimum.png")
    left, top, right, bottom = dialog.window["rect"]
    rc, _ = wine.winctl("move", dialog.hwnd, str(left - 150), str(top), str(right - left + 300), str(bottom - top + 40))
    assert rc == 0
    rc, info = wine.winctl("info", dialog.hwnd)
    prompt = next(c for c in info["children"] if c["id"] == 1067)
    assert prompt["client"][2] > 400  # widened with the dialog
    wine.screenshot(folder / "widened.png")
    dialog.answer("alice", "secret")
    (d,) = run.join().downloads
    assert d.result == 0
    print(f"screenshots: {folder}")


def test_a_window_of_another_program_in_the_foreground_does_not_own_the_dialog(wine, fault_server, workdir, unique):
    """The dialog opened while another program's window is in the foreground
    stays when that window closes, and the download goes on."""
    out = workdir / "wait.json"
    other = wine.start_background(wine.driver("waitdialog.exe"), wine.winpath(out), wine.winpath(workdir))
    try:
        for _ in range(200):
            if out.exists() and out.read_text().strip():
                break
            time.sleep(0.05)
        foreign = json.loads(out.read_text().splitlines()[0])["hwnd"]
        name = unique("a")
        run = fetch_in_background(wine, auth_url(fault_server, "127.0.0.1", name), wine.winpath(workdir / "x.exe"))
        dialog = LoginDialog.wait(wine, "127.0.0.1")
        assert dialog, "no login dialog"
        assert dialog.window["owner"] != foreign
        (workdir / "go1").write_text("")
        (workdir / "go2").write_text("")  # the other program's window goes
        other.wait(30)
        assert wine.find_window("Connect to 127.0.0.1", cls="#32770", timeout_ms=1000, exact=True), "the dialog went too"
        dialog.answer("alice", "secret")
        (d,) = run.join().downloads
        assert d.result == 0
    finally:
        (workdir / "go1").write_text("")
        (workdir / "go2").write_text("")
        other.wait(30)


def test_after_a_redirect_to_another_host_the_dialog_names_that_host(wine, fault_server, workdir, unique):
    """The Url is on 127.0.0.1, which hands the request to localhost, and
    localhost asks for the login: what the user types goes to localhost, so
    the dialog must say localhost, not the host the Url names."""
    pkg = Package(wine, workdir / "pkg")
    log = workdir / "setup.log"
    name = unique("a")
    url = (f"http://127.0.0.1:{fault_server.port}/handoff/{name}?size=5000&seed=31"
           f"&user=alice&password=secret&realm=Far")
    pkg.write_ini(settings_text(
        {"Options": "q", "DownloadFolder": wine.winpath(workdir / "downloads")},
        [("Handed", {"Url": url, "MD5": hashlib.md5(payload(5000, 31)).hexdigest(), **NEVER_FOUND})],
        {"LogFile": wine.winpath(log)}))
    run = concurrent.futures.ThreadPoolExecutor(1).submit(pkg.run, timeout=120)
    dialog = LoginDialog.wait(wine, "localhost")
    if not dialog:  # the fault: the dialog named the Url's host
        wrong = LoginDialog.wait(wine, "127.0.0.1", timeout_ms=2000)
        if wrong:
            wrong.answer("", "", ok=False)
        run.result()
        assert False, "no login dialog for localhost" + (" (it named 127.0.0.1)" if wrong else "")
    assert dialog.text(0) == "Connect to localhost"
    assert dialog.text(1067) == LOGIN_PROMPT.format(host="localhost", realm="Far")
    dialog.answer("alice", "secret")
    assert run.result().exit_code == 0
    assert "Downloaded file was accepted." in messages(log)
    asked = fault_server.requests_for(name)
    assert any(r.path.startswith("/handoff/") for r in asked)
    sent = [r.headers.get("authorization") for r in asked if r.headers.get("host", "").startswith("localhost")]
    assert basic("alice", "secret") in sent
    # The pair never went to the host that only handed the request on.
    assert not any(r.headers.get("authorization") for r in asked if r.path.startswith("/handoff/"))
