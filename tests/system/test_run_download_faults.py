"""Whole silent runs whose downloads meet servers that misbehave: a server
that stops sending, redirects without end, a body without end, and ".part"
files left over from an earlier run. Every run ends, the failed download is
logged and deselected, and nothing that failed is launched."""
import hashlib

import pytest

from harness.chain import NEVER_FOUND, messages, records, settings_text, wait_for
from harness.servers import ENDLESS_CAP, payload

ACCEPTED = "Downloaded file was accepted."
# Wine has no system text for these codes, so the log gives their numbers.
TIMED_OUT = "Download failed. Error:12002"          # ERROR_INTERNET_TIMEOUT
REDIRECT_FAILED = "Download failed. Error:12156"    # ERROR_HTTP_REDIRECT_FAILED
TOO_LARGE = "Download failed. Error:223"            # ERROR_FILE_TOO_LARGE


def md5(data: bytes) -> str:
    return hashlib.md5(data).hexdigest()


def silent_run(pkg, workdir, prerequisites, timeout):
    """Runs pkg silently with prerequisites (name, keys) downloading into
    workdir/downloads; returns the result and the logged messages."""
    log = workdir / "setup.log"
    pkg.write_ini(settings_text({"Options": "q", "DownloadFolder": pkg.wine.winpath(workdir / "downloads"),
                                 "KeepFiles": "complete"},
                                prerequisites, {"LogFile": pkg.wine.winpath(log)}))
    result = pkg.run(timeout=timeout)
    assert not result.timed_out, "the run did not end"
    return result, messages(log)


def installer_keys(data: bytes, url: str, rec, wine, **extra) -> dict:
    """A download checked by MD5 that records its launch in rec."""
    return {"Url": url, "MD5": md5(data), "NoUiCommandLine": f"/record:{wine.winpath(rec)}", **extra, **NEVER_FOUND}


@pytest.mark.parametrize("path, kept", [
    ("stall/{name}?size=5000&sent=100", 100),
    ("hang/{name}", None),
], ids=["a body that stops", "an answer that never comes"])
def test_a_server_that_stops_sending_fails_its_download_and_the_run_goes_on(
        wine, make_package, workdir, fault_server, nginx, signed_installers, unique, path, kept):
    # Slow by nature: the download is given up after a minute without a byte.
    pkg = make_package()
    stalled_rec, later_rec = workdir / "stalled.json", workdir / "later.json"
    name = unique("stalled.exe")
    later = unique("later.exe")
    nginx.add(later, signed_installers.unsigned)
    result, lines = silent_run(pkg, workdir, [
        ("Stalled", {"Url": fault_server.url(path.format(name=name)),
                     "NoUiCommandLine": f"/record:{wine.winpath(stalled_rec)}", **NEVER_FOUND}),
        ("Later", installer_keys(signed_installers.unsigned, nginx.url(later), later_rec, wine)),
    ], timeout=150)
    assert result.exit_code == 0
    assert lines.index(TIMED_OUT) == lines.index("Starting download of:Stalled") + 1
    assert lines.index("Starting download of:Later") > lines.index(TIMED_OUT)
    assert ACCEPTED in lines
    assert (len(records(stalled_rec)), len(records(later_rec))) == (0, 1)
    # Given up, not reconnected to: one request; what came stays for a resume.
    assert len(fault_server.requests_for(name)) == 1
    part = workdir / "downloads" / (name + ".part")
    if kept is None:
        assert not part.exists()
    else:
        assert part.read_bytes() == payload(5000)[:kept]


def test_a_redirect_loop_fails_after_30_redirects_and_30_still_lead_to_the_file(
        wine, make_package, workdir, fault_server, signed_installers, unique):
    pkg = make_package()
    rec = workdir / "ran.json"
    loop = unique("loop.exe")
    chain = unique("chain.exe")
    fault_server.add(chain, signed_installers.unsigned)
    result, lines = silent_run(pkg, workdir, [
        ("Loop", {"Url": fault_server.url(f"loop/{loop}"), **NEVER_FOUND}),
        ("Chain", installer_keys(signed_installers.unsigned, fault_server.url(f"redirect/{chain}?hops=30"), rec,
                                 wine)),
    ], timeout=90)
    assert result.exit_code == 0
    assert lines.index(REDIRECT_FAILED) == lines.index("Starting download of:Loop") + 1
    # The request and the 30 redirects followed from it; the 31st ends it.
    assert len(fault_server.requests_for(loop)) == 31
    chain_requests = fault_server.requests_for(chain)
    assert [r.path.split("hops=")[1].split("&")[0] for r in chain_requests] == [str(n) for n in range(30, -1, -1)]
    assert ACCEPTED in lines
    assert len(records(rec)) == 1
    assert not (workdir / "downloads" / (loop + ".part")).exists()


@pytest.mark.parametrize("kind", ["a body without end", "a length above the bound"])
def test_a_download_larger_than_its_exact_size_is_stopped_and_leaves_nothing(
        wine, make_package, workdir, fault_server, nginx, unique, kind):
    pkg = make_package()
    rec = workdir / "ran.json"
    name = unique("big.exe")
    if kind == "a body without end":
        url, bound = fault_server.url(f"endless/{name}"), 100_000
    else:
        nginx.add(name, payload(50_000, 21))
        url, bound = nginx.url(name), 1000
    result, lines = silent_run(pkg, workdir, [
        ("Big", {"Url": url, "ExactSize": str(bound), "NoUiCommandLine": f"/record:{wine.winpath(rec)}",
                 **NEVER_FOUND}),
    ], timeout=120)
    assert result.exit_code == 0
    assert lines.index(TOO_LARGE) == lines.index("Starting download of:Big") + 1
    assert "Download completed succesfully." not in lines
    assert records(rec) == []
    downloads = workdir / "downloads"
    assert not (downloads / name).exists()
    assert not (downloads / (name + ".part")).exists()
    if kind == "a body without end":
        # The server saw the client go away long before its own cap.
        assert wait_for(lambda: name in fault_server.sent, timeout=30)
        assert fault_server.sent[name] < ENDLESS_CAP


@pytest.mark.parametrize("server, part_size, exact_size, ranges", [
    ("fault", 0, False, ["bytes={n}-"]),        # 200 to the Range request, .part as long as the file
    ("fault", 777, False, ["bytes={n}-"]),      # ... and longer than it
    ("nginx", 0, False, ["bytes={n}-", None]),  # 416 to the Range request, asked again without it
    ("nginx", 777, True, [None]),               # longer than ExactSize: discarded before asking
], ids=["200, as long", "200, longer", "416, as long", "longer than the exact size"])
def test_a_leftover_part_file_that_is_complete_or_longer_is_replaced(
        wine, make_package, workdir, fault_server, nginx, signed_installers, unique, server, part_size,
        exact_size, ranges):
    """A ".part" left by a rename that failed or by a run killed before it."""
    pkg = make_package()
    rec = workdir / "ran.json"
    data = signed_installers.unsigned
    name = unique("tool.exe")
    if server == "fault":
        fault_server.add(name, data)
        url = fault_server.url(f"file/{name}?resume=200")
    else:
        nginx.add(name, data)
        url = nginx.url(name)
    downloads = workdir / "downloads"
    downloads.mkdir()
    stale = b"\xee" * (len(data) + part_size)
    (downloads / (name + ".part")).write_bytes(stale)
    keys = installer_keys(data, url, rec, wine, **({"ExactSize": str(len(data))} if exact_size else {}))
    for run in range(2):  # and again: a run never fails on what an earlier one left
        # A second package for the second run: the first run's clean-up hands
        # its own setup.exe to a batch file that may delete it at any moment.
        pkg = pkg if run == 0 else make_package(subfolder="pkg2")
        result, lines = silent_run(pkg, workdir, [("Tool", keys)], timeout=60)
        assert result.exit_code == 0
        assert "Download completed succesfully." in lines and ACCEPTED in lines, lines
        assert (downloads / name).read_bytes() == data
        assert not (downloads / (name + ".part")).exists()
        (downloads / (name + ".part")).write_bytes(stale)
        (downloads / name).unlink()  # so that the next run downloads again
    assert len(records(rec)) == 2
    if server == "fault":
        seen = [r.range for r in fault_server.requests_for(name)]
    else:
        seen = [None if '"-"' in line else line.split('range="')[1].split('"')[0]
                for line in nginx.log() if f"/{name} " in line]
    expected = [r.format(n=len(stale)) if r else None for r in ranges]
    assert seen == expected * 2
