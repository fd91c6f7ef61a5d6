"""A password typed into the login dialog and remembered for the process is
sent to the server and nowhere else: not into the log, not onto the disk,
not into the registry."""
import base64
import os
import secrets
import time

import pytest

from harness.downloads import LoginDialog, fetch_in_background


def forms(text: str) -> list[bytes]:
    """The byte forms in which a text could have been stored."""
    return [text.encode("utf-8"), text.encode("utf-16-le"), base64.b64encode(text.encode())]


def files_holding(root, needles, since):
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            try:
                if os.path.islink(path) or (os.path.getmtime(path) < since and not name.endswith(".reg")):
                    continue
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                continue
            found += [(path, n) for n in needles if n in data]
    return found


@pytest.mark.private_prefix
def test_a_remembered_password_appears_in_no_file_and_no_registry_value(private_wine, fault_server, unique):
    wine = private_wine
    password = "Pw-" + secrets.token_hex(8)
    user = "user-" + secrets.token_hex(4)
    marker = "marker-" + secrets.token_hex(8)
    wine.reg_set(r"HKCU\Software\SetupTests", "Marker", "sz", marker)
    name = unique("s")
    since = time.time() - 2
    log = wine.drive_c / "logs" / "setup.log"
    log.parent.mkdir()
    fault_server.logins[name] = (user, password)  # known to the server alone
    url = f"/auth/{name}?size=3000&realm=Secret"
    run = fetch_in_background(wine, "--log", wine.winpath(log),
                              f"http://127.0.0.1:{fault_server.port}{url}", wine.winpath(wine.drive_c / "one.exe"),
                              f"http://localhost:{fault_server.port}{url}", wine.winpath(wine.drive_c / "two.exe"),
                              timeout=40)
    dialog = LoginDialog.wait(wine, "127.0.0.1")
    assert dialog, "no login dialog"
    dialog.answer(user, password, remember=True)
    one, two = run.join().downloads
    assert (one.result, two.result) == (0, 0)  # the second used the remembered pair
    assert log.exists()

    wine.stop()  # the server writes the registry files as it ends
    user_reg = (wine.prefix / "user.reg").read_bytes()
    assert marker.encode() in user_reg, "the registry was not written out; the search below would prove nothing"
    needles = forms(password) + forms(f"{user}:{password}")
    assert files_holding(wine.prefix, needles, since) == []
