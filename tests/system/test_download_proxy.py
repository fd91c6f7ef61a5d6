"""Downloads through the system's proxy when the proxy demands a login (407):
the login dialog names the download's host, and the answer goes to the proxy."""
import base64

import pytest

from harness.downloads import AUTH_REFUSED, LOGIN_PROMPT, LoginDialog, fetch_in_background
from harness.servers import payload

# No request leaves the machine: the proxy answers for any host itself.
HOST = "files.example.test"


@pytest.mark.private_prefix
def test_a_proxy_login_from_the_dialog(proxy_wine):
    wine, proxy = proxy_wine
    target = wine.drive_c / "dl" / "p.exe"
    run = fetch_in_background(wine, f"http://{HOST}/p.exe?size=40000&seed=51", wine.winpath(target))
    dialog = LoginDialog.wait(wine, HOST)
    assert dialog, "no login dialog"
    assert dialog.text(1067) == LOGIN_PROMPT.format(host=HOST, realm="Proxy Realm")
    dialog.answer(proxy.user, proxy.password)
    (d,) = run.join().downloads
    assert d.result == 0
    assert target.read_bytes() == payload(40_000, 51)
    sent = [r.headers.get("proxy-authorization") for r in proxy.requests]
    expected = "Basic " + base64.b64encode(f"{proxy.user}:{proxy.password}".encode()).decode()
    assert sent[0] is None and sent[-1] == expected
    assert all(r.path.startswith(f"http://{HOST}") for r in proxy.requests)  # it went through the proxy
    assert all(r.headers.get("authorization") is None for r in proxy.requests)  # not as server credentials


@pytest.mark.private_prefix
def test_cancelling_the_proxy_login_refuses_the_download(proxy_wine):
    wine, proxy = proxy_wine
    run = fetch_in_background(wine, f"http://{HOST}/q.exe?size=100", wine.winpath(wine.drive_c / "q.exe"))
    dialog = LoginDialog.wait(wine, HOST)
    assert dialog, "no login dialog"
    dialog.answer("", "", ok=False)
    (d,) = run.join().downloads
    assert d.result == AUTH_REFUSED
    assert d.failures == [AUTH_REFUSED]
