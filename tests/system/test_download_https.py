"""HTTPS downloads: a certificate the prefix does not trust brings WinINet's
certificate dialog, whose answer decides; a prefix that trusts the test CA
downloads without a question."""
import pytest

from harness.downloads import answers_dialogs, fetch_in_background, fetch_one
from harness.servers import payload

CERTIFICATE_DIALOG = "Security Warning"  # Wine's caption of InternetErrorDlg for certificates


def answer_certificate_dialog(wine, accept: bool) -> dict:
    window = wine.find_window(CERTIFICATE_DIALOG, cls="#32770", timeout_ms=20000, exact=True)
    assert window, "no certificate dialog"
    rc, info = wine.winctl("info", str(window["hwnd"]))
    rc, _ = wine.winctl("click", str(window["hwnd"]), "1" if accept else "2")
    assert rc == 0
    return info


@answers_dialogs
def test_an_untrusted_certificate_refused_in_the_dialog(wine, nginx, workdir, unique):
    name = unique("s.exe")
    nginx.add(name, payload(30_000, 41))
    part = workdir / (name + ".part")
    part.write_bytes(b"earlier")
    run = fetch_in_background(wine, nginx.https_url(name, "self"), wine.winpath(workdir / name))
    info = answer_certificate_dialog(wine, accept=False)
    texts = [c["title"] for c in info["children"]]
    assert any("unknown or untrusted" in t for t in texts), texts
    (d,) = run.join().downloads
    assert d.result == 12045  # ERROR_INTERNET_INVALID_CA
    assert d.failures == [12045]
    assert part.read_bytes() == b"earlier"
    assert not (workdir / name).exists()


@answers_dialogs
def test_an_untrusted_certificate_accepted_in_the_dialog_starts_the_file_over(wine, nginx, workdir, unique):
    name = unique("s.exe")
    body = payload(60_000, 42)
    nginx.add(name, body)
    (workdir / (name + ".part")).write_bytes(body[:5000])
    run = fetch_in_background(wine, nginx.https_url(name, "self"), wine.winpath(workdir / name))
    answer_certificate_dialog(wine, accept=True)
    (d,) = run.join().downloads
    assert d.result == 0
    assert (workdir / name).read_bytes() == body
    # The request went again without its Range line, and the answer restarted the file.
    assert [line for line in nginx.log() if name in line] == [f'GET /{name} status=200 range="-" sent={len(body)}']
    assert d.call("AddProgress")["amount"] == 0


def test_a_certificate_whose_revocation_cannot_be_checked_fails_without_a_question(wine, nginx, workdir, unique):
    """The test CA's certificate in a prefix that does not trust the CA: Wine
    reports the missing revocation information (12057), which is no error
    that the certificate dialog is offered for."""
    name = unique("s.exe")
    nginx.add(name, b"x" * 1000)
    d = fetch_one(wine, nginx.https_url(name, "ca"), wine.winpath(workdir / name))
    assert d.result == 12057  # ERROR_INTERNET_SEC_CERT_REV_FAILED
    assert d.failures == [12057]


@pytest.mark.private_prefix
def test_a_prefix_that_trusts_the_test_ca_downloads_at_once(private_wine, nginx, certificates, unique):
    wine = private_wine
    out = wine.drive_c / "certtool.txt"
    result = wine.run(wine.helper("certtool.exe"), wine.winpath(out), "addroot", wine.winpath(certificates["ca_der"]))
    assert result.exit_code == 0, out.read_text()  # "ok" or the error
    name = unique("s.exe")
    # Large enough for many reads of what has arrived over TLS.
    body = payload(4 * 1024 * 1024 + 43, 43)
    nginx.add(name, body)
    target = wine.drive_c / "dl" / name
    (wine.drive_c / "dl").mkdir()
    (wine.drive_c / "dl" / (name + ".part")).write_bytes(body[:70_000])
    d = fetch_one(wine, nginx.https_url(name, "ca"), wine.winpath(target))
    assert d.result == 0
    assert target.read_bytes() == body
    assert d.progress_sum == len(body)
    assert [line for line in nginx.log() if name in line] == [
        f'GET /{name} status=206 range="bytes=70000-" sent={len(body) - 70_000}']
