"""Downloads against servers that misbehave: connections reset in the middle
of the body, answers without a length, a 200 to a resume, servers that never
answer or announce more than they send, redirects, bodies larger than the
bound, and nothing listening at all."""
import json

import pytest

from harness.downloads import (CANCELED, ERROR_FILE_TOO_LARGE, ERROR_HTTP_REDIRECT_FAILED,
                               ERROR_INTERNET_CANNOT_CONNECT, ERROR_INTERNET_TIMEOUT, fetch, fetch_one)
from harness.servers import payload, refused_port


def test_a_reset_in_the_middle_reconnects_at_the_files_size(wine, fault_server, workdir, unique):
    name = unique("r")
    body = payload(400_000, 11)
    target = workdir / "r.exe"
    d = fetch_one(wine, fault_server.url(f"reset/{name}?size={len(body)}&cut=150000&seed=11"), wine.winpath(target))
    assert d.result == 0
    assert target.read_bytes() == body
    # The resume asks for what the file holds: all that arrived before the reset.
    assert [r.range for r in fault_server.requests_for(name)] == [None, "bytes=150000-"]
    assert d.ops == ["BeginItem", "AddProgress", "Finish"]  # one item, not restarted
    assert {r.headers.get("user-agent") for r in fault_server.requests_for(name)} == {"Tarnwick"}
    assert d.call("BeginItem")["total"] == len(body)
    assert d.progress_sum == len(body)


def test_wine_reports_a_reset_while_waiting_as_the_socket_error(wine, fault_server, workdir, unique):
    """The platform fact behind counting 10054 as a broken connection: a reset
    that comes while WinINet waits for more of the body ends the wait with
    WSAECONNRESET, not with ERROR_INTERNET_CONNECTION_RESET (12031)."""
    name = unique("w")
    out = workdir / "loop.json"
    wine.run(wine.helper("inetloop.exe"), wine.winpath(out), "http-async",
             fault_server.url(f"reset/{name}?size=300000&cut=100000"), wine.winpath(workdir / "loop.bin"))
    facts = json.loads(out.read_text().splitlines()[-1])
    assert (facts["ok"], facts["bytes"], facts["error"]) == (False, 100_000, 10054)


def test_wine_no_wait_reads_give_what_has_arrived_and_a_pending_one_counts_only_in_its_completion(
        wine, fault_server, workdir, unique):
    """The platform facts behind how a block is filled: a read with
    IRF_NO_WAIT returns what has arrived, up to the whole 51200-byte buffer
    (InternetQueryDataAvailable never reports more than 8 KiB); with nothing
    there yet it goes pending, and its completion (dwError 0) brings no bytes
    while INTERNET_BUFFERS.dwBufferLength still holds the buffer's size; at the
    end of the body it returns at once with 0 bytes."""
    name = unique("t")
    body = payload(360_000, 17)
    out, received = workdir / "nowait.json", workdir / "nowait.bin"
    wine.run(wine.helper("inetloop.exe"), wine.winpath(out), "nowait",
             fault_server.url(f"trickle/{name}?size={len(body)}&seed=17&chunk=120000&pause=300"),
             wine.winpath(received))
    facts = json.loads(out.read_text().splitlines()[-1])
    assert facts["ok"], facts
    assert received.read_bytes() == body  # nothing was lost by counting a pending read as 0 bytes
    assert facts["largest"] == 51_200
    assert 0 < facts["query_largest"] <= 8192
    assert facts["pendings"] >= 2  # before the second and the third write
    assert all(c == {"result": 1, "error": 0, "length": 51_200} for c in facts["completions"]), facts
    assert facts["last"] == {"returned": True, "pending": False, "count": 0}


@pytest.mark.parametrize("held", [10_000, 0], ids=["206 to a resume", "200 to a fresh start"])
def test_an_answer_without_length_completes_when_the_data_ends(wine, fault_server, workdir, unique, held):
    name = unique("n")
    body = payload(77_777, 12)
    target = workdir / "n.exe"
    if held:
        (workdir / "n.exe.part").write_bytes(body[:held])
    d = fetch_one(wine, fault_server.url(f"nolength/{name}?size={len(body)}&seed=12"), wine.winpath(target))
    assert d.result == 0
    assert target.read_bytes() == body
    assert [r.range for r in fault_server.requests_for(name)] == [f"bytes={held}-" if held else None]
    assert d.call("BeginItem")["total"] == 0  # no length: the end of the data completes it
    assert d.call("AddProgress")["amount"] == held


def test_a_200_answer_to_the_resume_after_a_reset_fails_with_a_timeout(wine, fault_server, workdir, unique):
    name = unique("r")
    body = payload(300_000, 14)
    target = workdir / "r.exe"
    d = fetch_one(wine, fault_server.url(f"reset/{name}?size={len(body)}&cut=100000&seed=14&resume=200"),
                  wine.winpath(target))
    assert d.result == ERROR_INTERNET_TIMEOUT
    assert d.failures == [ERROR_INTERNET_TIMEOUT]
    assert [r.range for r in fault_server.requests_for(name)] == [None, "bytes=100000-"]
    assert (workdir / "r.exe.part").read_bytes() == body[:100_000]  # kept, not mixed with the new answer
    assert not target.exists()


def test_a_server_that_keeps_announcing_more_than_it_sends_is_given_up(wine, fault_server, workdir, unique):
    name = unique("r")
    # The first answer stops 1000 bytes into the 50000 it announces; every
    # resume after it announces the rest and sends nothing.
    d = fetch_one(wine, fault_server.url(f"liar/{name}?size=50000&step=1000"), wine.winpath(workdir / "l.exe"))
    assert d.result == ERROR_INTERNET_TIMEOUT
    assert d.failures == [ERROR_INTERNET_TIMEOUT]
    ranges = [r.range for r in fault_server.requests_for(name)]
    assert ranges[0] is None and set(ranges[1:]) == {"bytes=1000-"}
    assert len(ranges) == 8  # six reconnects in a row that bring nothing are the last ones tried
    assert (workdir / "l.exe.part").read_bytes() == payload(50_000)[:1000]


def test_cancel_while_the_server_never_answers(wine, fault_server, workdir, unique):
    name = unique("h")
    part = workdir / "h.exe.part"
    part.write_bytes(b"from an earlier try")
    d = fetch_one(wine, "--cancel-after", "400", fault_server.url(f"hang/{name}"), wine.winpath(workdir / "h.exe"))
    assert d.result == CANCELED
    assert d.calls == []  # no failure report, nothing begun
    assert d.queries_after_cancel == 1  # only the check right after the connection step
    # The request was on its way when the cancel came, and the download ended
    # without waiting for WinINet to give up on it (that would take a second
    # or more per handle).
    assert len(fault_server.requests_for(name)) == 1
    assert d.ms - d.cancel_ms < 1000, (d.ms, d.cancel_ms)
    assert part.read_bytes() == b"from an earlier try"


def test_cancel_during_a_pause_between_connect_attempts(wine, workdir):
    with refused_port() as port:
        d = fetch_one(wine, "--cancel-after", "2500", f"http://127.0.0.1:{port}/setup.exe",
                      wine.winpath(workdir / "p.exe"))
    assert d.result == CANCELED
    assert d.calls == []
    assert d.queries_after_cancel == 1
    assert 2500 <= d.cancel_ms < 10_000  # inside the first pause
    assert d.ms - d.cancel_ms < 1000, (d.ms, d.cancel_ms)  # a pause step is 100 ms


def test_nothing_listening_tries_seven_times_ten_seconds_apart(wine, workdir):
    with refused_port() as port:
        d = fetch_one(wine, f"http://127.0.0.1:{port}/setup.exe", wine.winpath(workdir / "x.exe"), timeout=180)
    assert d.result == ERROR_INTERNET_CANNOT_CONNECT
    assert d.failures == [ERROR_INTERNET_CANNOT_CONNECT]
    # Six pauses of 100 cancel checks each (the seven sends add a few more).
    assert 600 <= d.cancel_queries < 700
    assert 59_000 <= d.ms < 120_000
    assert not (workdir / "x.exe.part").exists()


def test_redirects_are_followed_30_times_at_most_and_carry_the_resume(wine, fault_server, workdir, unique):
    loop, chain = unique("l"), unique("c")
    body = payload(60_000, 15)
    part = workdir / "c.exe.part"
    part.write_bytes(body[:20_000])
    looped, resumed = fetch(wine, fault_server.url(f"loop/{loop}"), wine.winpath(workdir / "l.exe"),
                            fault_server.url(f"redirect/{chain}?hops=3&size={len(body)}&seed=15"),
                            wine.winpath(workdir / "c.exe"))
    assert looped.result == ERROR_HTTP_REDIRECT_FAILED
    assert looped.ops == ["ReportFailure"]
    assert looped.failures == [ERROR_HTTP_REDIRECT_FAILED]
    assert len(fault_server.requests_for(loop)) == 31
    # Every hop is asked for the rest, and the last one's answer continues the file.
    assert resumed.result == 0
    assert [r.range for r in fault_server.requests_for(chain)] == ["bytes=20000-"] * 4
    assert (workdir / "c.exe").read_bytes() == body
    assert resumed.call("BeginItem")["total"] == len(body)
    assert resumed.call("AddProgress")["amount"] == 20_000


@pytest.mark.parametrize("path, begun", [
    ("endless/{name}", True),                    # no length: stopped while reading
    ("file/{name}?size=50001&seed=16", False),   # the announced length alone ends it
], ids=["a body without end", "a length above the bound"])
def test_a_body_larger_than_the_size_limit_ends_the_download_and_leaves_no_part(
        wine, fault_server, workdir, unique, path, begun):
    name = unique("b")
    target = workdir / "b.exe"
    d = fetch_one(wine, "--size-limit", "50000", fault_server.url(path.format(name=name)), wine.winpath(target))
    assert d.result == ERROR_FILE_TOO_LARGE
    assert d.failures == [ERROR_FILE_TOO_LARGE]
    assert ("BeginItem" in d.ops) is begun
    assert d.progress_sum <= 50_000  # nothing past the bound was written
    assert not (workdir / "b.exe.part").exists()
    assert not target.exists()
