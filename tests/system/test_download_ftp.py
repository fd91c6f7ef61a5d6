"""Downloads over FTP from pyftpdlib: passive binary transfers, logins from
the URL and from the login dialog, and a server that ends a file early."""
import json

import pytest

from harness.downloads import (ERROR_INTERNET_LOGIN_FAILURE, FTP_INCOMPLETE, LOGIN_PROMPT, LoginDialog, answers_dialogs,
                               fetch_in_background, fetch_one)
from harness.servers import payload


def new_commands(ftp_server, since):
    return ftp_server.commands[since:]


def test_passive_binary_download_with_the_login_of_the_url(wine, ftp_server, workdir, unique):
    name = unique("tool.zip")
    body = payload(250_000, 21) + b"\r\n\n\r\x00"  # a text-mode transfer would change these
    ftp_server.add(name, body)
    before = len(ftp_server.commands)
    target = workdir / name
    (workdir / (name + ".part")).write_bytes(body[:5000])  # FTP never resumes
    d = fetch_one(wine, ftp_server.url(name), wine.winpath(target))
    assert d.result == 0
    assert target.read_bytes() == body
    commands = new_commands(ftp_server, before)
    assert commands[:2] == ["USER", "PASS"]
    assert "PASV" in commands and "RETR" in commands and "REST" not in commands
    assert "TYPE" in commands
    assert d.call("BeginItem")["total"] == len(body)  # the size is known
    assert d.call("AddProgress")["amount"] == 0  # started over
    assert d.progress_sum == len(body)


def test_a_file_cut_short_by_the_server_fails_and_the_next_attempt_starts_over(wine, ftp_server, workdir, unique):
    name = unique("cut.zip")
    body = payload(200_000, 22)
    ftp_server.add(name, body)
    ftp_server.cuts[name] = 70_000
    target = workdir / name
    part = workdir / (name + ".part")
    try:
        d = fetch_one(wine, ftp_server.url(name), wine.winpath(target))
    finally:
        del ftp_server.cuts[name]
    assert d.result == FTP_INCOMPLETE
    assert d.failures == [FTP_INCOMPLETE]
    assert part.read_bytes() == body[:70_000]
    assert not target.exists()

    before = len(ftp_server.commands)
    d = fetch_one(wine, ftp_server.url(name), wine.winpath(target))
    assert d.result == 0
    assert target.read_bytes() == body
    assert d.call("AddProgress")["amount"] == 0
    assert "REST" not in new_commands(ftp_server, before)


def test_wine_ftpgetfilesize_is_a_stub_so_the_listing_gives_the_size(wine, ftp_server, workdir, unique):
    """The platform fact behind taking the listing's size: Wine's FtpGetFileSize
    answers 0 for an open file whose listing says otherwise."""
    name = unique("size.bin")
    ftp_server.add(name, payload(123_456, 23))
    out = workdir / "size.json"
    result = wine.run(wine.helper("inetloop.exe"), wine.winpath(out), "ftpsize", ftp_server.url(name))
    assert result.exit_code == 0
    facts = json.loads(out.read_text().splitlines()[-1])
    assert facts["listed"] == 123_456
    assert facts["ftp_get_file_size"] == 0, "Wine's FtpGetFileSize works now; the listing is no longer needed for it"


@pytest.fixture
def old_explorer(private_wine):
    """A prefix whose Internet Explorer is older than 5: the size comes from the listing alone."""
    key = r"HKLM\Software\Microsoft\Internet Explorer"
    private_wine.reg_set(key, "Version", "sz", "4.72.3110.0", view=32)
    return private_wine


@pytest.mark.private_prefix
def test_with_an_old_internet_explorer_the_listing_gives_the_size(old_explorer, ftp_server, tmp_path, unique):
    wine = old_explorer
    name = unique("old.zip")
    body = payload(90_000, 24)
    ftp_server.add(name, body)
    ftp_server.cuts[name] = 10_000
    folder = wine.drive_c / "dl"
    folder.mkdir()
    try:
        d = fetch_one(wine, ftp_server.url(name), wine.winpath(folder / name))
    finally:
        del ftp_server.cuts[name]
    assert d.result == FTP_INCOMPLETE
    assert d.call("BeginItem")["total"] == len(body)
    d = fetch_one(wine, ftp_server.url(name), wine.winpath(folder / name))
    assert d.result == 0
    assert (folder / name).read_bytes() == body


@answers_dialogs
def test_a_refused_ftp_login_asks_for_credentials(wine, ftp_server, workdir, unique):
    name = unique("login.zip")
    body = payload(40_000, 25)
    ftp_server.add(name, body)
    target = workdir / name
    run = fetch_in_background(wine, ftp_server.url(name, login=False), wine.winpath(target))  # anonymous: refused
    dialog = LoginDialog.wait(wine, "127.0.0.1")
    assert dialog, "no login dialog"
    assert dialog.text(1067) == LOGIN_PROMPT.format(host="127.0.0.1", realm="FTP Server")
    dialog.answer(ftp_server.user, ftp_server.password)
    (d,) = run.join().downloads
    assert d.result == 0
    assert target.read_bytes() == body


@answers_dialogs
def test_cancelling_the_ftp_login_gives_the_login_error(wine, ftp_server, workdir, unique):
    name = unique("login.zip")
    ftp_server.add(name, b"x" * 100)
    url = f"ftp://{ftp_server.user}:wrong@127.0.0.1:{ftp_server.port}/{name}"
    run = fetch_in_background(wine, url, wine.winpath(workdir / name))
    dialog = LoginDialog.wait(wine, "127.0.0.1")
    assert dialog, "no login dialog"
    dialog.answer("", "", ok=False)
    (d,) = run.join().downloads
    assert d.result == ERROR_INTERNET_LOGIN_FAILURE
    assert d.failures == [ERROR_INTERNET_LOGIN_FAILURE]
    assert not (workdir / (name + ".part")).exists()
