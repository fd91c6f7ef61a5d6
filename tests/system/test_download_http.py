"""Downloads over HTTP from nginx: fresh, resumed, restarted, refused, large
(also from a server that trickles), and the status codes that end a
download, with what the listener is told."""
import hashlib

import pytest

from harness.downloads import CANCELED, FORBIDDEN, NOT_FOUND, NOT_MODIFIED, fetch, fetch_one
from harness.servers import payload


def log_lines(nginx, name):
    return [line for line in nginx.log() if name in line]


def test_fresh_download_lands_whole_under_the_target(wine, nginx, workdir, unique):
    name = unique("setup.exe")
    body = payload(300_000, 1)
    nginx.add(name, body)
    target = workdir / "dl" / "sub" / name  # folders are made as needed
    d = fetch_one(wine, nginx.url(name), wine.winpath(target))
    assert d.result == 0
    assert target.read_bytes() == body
    assert not (workdir / "dl" / "sub" / (name + ".part")).exists()
    assert d.ops == ["BeginItem", "AddProgress", "Finish"]
    assert d.call("BeginItem")["total"] == len(body)
    assert d.call("BeginItem")["name"] == wine.winpath(target)
    assert d.call("AddProgress")["amount"] == 0  # a new file
    assert d.call("Finish")["result"] == 1
    assert d.progress_sum == len(body)
    assert log_lines(nginx, name) == [f'GET /{name} status=200 range="-" sent={len(body)}']


def test_resume_from_a_partial_file_asks_for_the_rest(wine, nginx, workdir, unique):
    name = unique("setup.exe")
    body = payload(500_000, 2)
    nginx.add(name, body)
    target = workdir / name
    part = workdir / (name + ".part")
    part.write_bytes(body[:123_457])
    d = fetch_one(wine, nginx.url(name), wine.winpath(target))
    assert d.result == 0
    assert target.read_bytes() == body
    assert not part.exists()
    assert log_lines(nginx, name) == [f'GET /{name} status=206 range="bytes=123457-" sent={len(body) - 123_457}']
    assert d.call("BeginItem")["total"] == len(body)  # offset + the answer's length
    assert d.call("AddProgress")["amount"] == 123_457  # the resume offset first
    assert d.progress_sum == len(body)


@pytest.mark.parametrize("server", ["nginx", "trickle"], ids=["nginx at full speed", "small writes with pauses"])
def test_a_large_download_arrives_byte_for_byte_however_its_reads_are_filled(
        wine, nginx, fault_server, workdir, unique, server):
    """Reads take what has arrived: whole blocks from nginx, part of one or
    nothing yet from a server that writes small pieces with pauses between
    them. A read that had to wait must not pass its buffer's size off as
    what it brought, and no byte may be lost or written twice."""
    name = unique("large.exe")
    body = payload(5 * 1024 * 1024 + 4321, 18)
    if server == "nginx":
        nginx.add(name, body)
        url = nginx.url(name)
    else:
        fault_server.add(name, body)
        url = fault_server.url(f"trickle/{name}?chunk=3000&pause=1")
    target = workdir / name
    d = fetch_one(wine, url, wine.winpath(target), timeout=120)
    assert d.result == 0
    data = target.read_bytes()
    assert (len(data), hashlib.md5(data).hexdigest()) == (len(body), hashlib.md5(body).hexdigest())
    assert d.call("BeginItem")["total"] == len(body)
    assert d.progress_sum == len(body)
    if server == "trickle":
        assert d.progress_calls > len(body) // 51_200 + 2  # many reads brought less than a block


@pytest.mark.parametrize("held", [2800, 200_000, 200_004], ids=["shorter", "as long", "longer"])
def test_a_200_answer_to_a_range_request_starts_the_file_over(wine, nginx, workdir, unique, held):
    """Whatever the ".part" file holds, even all of the answer or more: it
    cannot be told from a stale file, so the answer replaces it."""
    name = unique("setup.exe")
    body = payload(200_000, 3)
    nginx.add("norange/" + name, body)  # served without range support
    target = workdir / name
    (workdir / (name + ".part")).write_bytes((b"stale bytes of an older file" * 8000)[:held])
    d = fetch_one(wine, nginx.url("norange/" + name), wine.winpath(target))
    assert d.result == 0
    assert d.ops == ["BeginItem", "AddProgress", "Finish"]
    assert target.read_bytes() == body
    assert not (workdir / (name + ".part")).exists()
    assert log_lines(nginx, name) == [f'GET /norange/{name} status=200 range="bytes={held}-" sent={len(body)}']
    assert d.call("AddProgress")["amount"] == 0


@pytest.mark.parametrize("status, result, reported", [
    (403, FORBIDDEN, True),
    (404, NOT_FOUND, True),
    (410, NOT_FOUND, True),
    (304, NOT_MODIFIED, False),  # an outcome, not a failure
])
def test_status_codes_that_end_the_download(wine, nginx, workdir, status, result, reported):
    target = workdir / f"s{status}.exe"
    part = workdir / f"s{status}.exe.part"
    part.write_bytes(b"earlier part")
    d = fetch_one(wine, nginx.url(f"status/{status}"), wine.winpath(target))
    assert d.result == result
    assert d.failures == ([result] if reported else [])
    assert "BeginItem" not in d.ops
    assert part.read_bytes() == b"earlier part"
    assert not target.exists()


@pytest.mark.parametrize("status", [500, 503])
def test_other_status_codes_store_the_body_as_the_file(wine, nginx, workdir, status):
    target = workdir / f"s{status}.exe"
    d = fetch_one(wine, nginx.url(f"status/{status}"), wine.winpath(target))
    assert d.result == 0
    assert str(status).encode() in target.read_bytes()  # nginx's error page
    assert d.call("BeginItem")["total"] == target.stat().st_size


@pytest.mark.parametrize("extra", [b"", b"x"], ids=["as long as the file", "longer"])
def test_416_to_a_range_at_or_past_the_end_asks_again_for_the_whole_file(wine, nginx, workdir, unique, extra):
    name = unique("setup.exe")
    body = payload(10_000, 5)
    nginx.add(name, body)
    target = workdir / name
    part = workdir / (name + ".part")
    part.write_bytes(body + extra)  # left by a rename that failed, say
    d = fetch_one(wine, nginx.url(name), wine.winpath(target))
    assert d.result == 0
    assert target.read_bytes() == body
    assert not part.exists()
    held = len(body) + len(extra)
    lines = log_lines(nginx, name)
    assert len(lines) == 2
    assert lines[0].startswith(f'GET /{name} status=416 range="bytes={held}-"')
    assert lines[1] == f'GET /{name} status=200 range="-" sent={len(body)}'
    assert d.ops == ["BeginItem", "AddProgress", "Finish"]
    assert d.call("BeginItem")["total"] == len(body)
    assert d.call("AddProgress")["amount"] == 0


def test_an_existing_target_is_replaced(wine, nginx, workdir, unique):
    name = unique("setup.exe")
    body = payload(70_000, 6)
    nginx.add(name, body)
    target = workdir / name
    target.write_bytes(b"an older installer")
    assert fetch_one(wine, nginx.url(name), wine.winpath(target)).result == 0
    assert target.read_bytes() == body


def test_a_name_derived_from_the_url_goes_into_the_download_folder(wine, nginx, workdir, unique):
    name = unique("tool.msi")
    nginx.add(name, b"msi bytes")
    d = fetch_one(wine, "--folder", wine.winpath(workdir / "downloads"), nginx.url(name) + "?lang=en&x=1", "-")
    assert d.result == 0
    assert (workdir / "downloads" / name).read_bytes() == b"msi bytes"


def test_cancel_in_the_middle_keeps_the_part_for_a_resume(wine, nginx, workdir, unique):
    name = unique("big.exe")
    body = payload(8_000_000, 7)
    nginx.add(name, body)
    target = workdir / name
    part = workdir / (name + ".part")
    d = fetch_one(wine, "--cancel-bytes", "1000000", nginx.url(name), wine.winpath(target))
    assert d.result == CANCELED
    assert d.failures == []  # a cancel is never reported as a failure
    assert d.queries_after_cancel == 0  # it stopped at the first true answer
    kept = part.read_bytes()
    assert 1_000_000 <= len(kept) < len(body)
    assert body.startswith(kept)
    assert not target.exists()

    d = fetch_one(wine, nginx.url(name), wine.winpath(target))
    assert d.result == 0
    assert target.read_bytes() == body
    assert log_lines(nginx, name)[-1].startswith(f'GET /{name} status=206 range="bytes={len(kept)}-"')


def test_without_a_listener_the_download_still_gives_its_result(wine, nginx, workdir, unique):
    name = unique("setup.exe")
    nginx.add(name, payload(20_000, 8))
    ok, missing = fetch(wine, "--no-listener", nginx.url(name), wine.winpath(workdir / name),
                        nginx.url("status/404"), wine.winpath(workdir / "missing.exe"))
    assert (ok.result, missing.result) == (0, NOT_FOUND)
    assert ok.calls == [] and missing.calls == [] and ok.cancel_queries == 0
    assert (workdir / name).read_bytes() == payload(20_000, 8)


def test_start_without_waiting_then_wait_for_exit(wine, nginx, workdir, unique):
    name = unique("setup.exe")
    nginx.add(name, payload(2_000_000, 9))
    d = fetch_one(wine, "--no-wait", nginx.url(name), wine.winpath(workdir / name))
    assert d.result == 0  # GetExitCode and WaitForExit agreed on it
    assert d.running_seen
    assert (workdir / name).read_bytes() == payload(2_000_000, 9)


def test_a_failed_final_rename_fails_the_download_and_keeps_the_part(wine, nginx, workdir, unique):
    name = unique("setup.exe")
    body = payload(40_000, 10)
    nginx.add(name, body)
    target = workdir / name
    target.mkdir()  # a folder where the file should go: neither deleted nor replaced
    d = fetch_one(wine, nginx.url(name), wine.winpath(target))
    assert d.result in (5, 183)  # access denied or already exists, as the platform says
    assert d.failures == [d.result]
    assert "Finish" not in d.ops
    assert (workdir / (name + ".part")).read_bytes() == body
    assert target.is_dir()
