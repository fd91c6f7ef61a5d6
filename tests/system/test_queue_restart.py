"""The install queue's restart for real: the question, the answers, the
request Windows receives, and the program's own end afterwards. Every test
runs in a prefix of its own, since a restart ends every process of a prefix."""
import pytest

from harness.chain import wait_for
from harness.package import log_lines
from harness.queue_plan import DRIVER_END, QueuePlan, wait_for_file

RUN_ONCE = r"HKLM\Software\Microsoft\Windows\CurrentVersion\RunOnce"
QUESTION = ("You must reboot your computer in order to continue the installation. Press Yes to restart now "
            "or press No to abort the installation and manually restart later.")
IDYES, IDNO = 6, 7


def messages(log):
    """The log's lines without the closing line the driver writes at its exit."""
    return [line for line in log_lines(log) if not line.startswith("=====")]


def probe(wine):
    return wine.helper("probe.exe")


def finish(proc, timeout=60):
    """The driver's exit status (Linux sees 8 bits; 77 fits)."""
    return proc.wait(timeout=timeout)


REG_SZ = 1


def recorded(wine, name):
    """The recorded value as (type, text); regtool reads it through the wide calls."""
    value = wine.reg_query(r"HKCU\InterbootContext")["values"].get(name)
    return value and (value[0], value[1].decode("utf-16-le"))


def test_quiet_restart_really_restarts_windows(private_wine, tmp_path):
    """With Wine's own wineboot: the restart runs the HKLM RunOnce entries at
    once and ends every process of the prefix."""
    marker = tmp_path / "restarted.txt"
    private_wine.reg_set(RUN_ONCE, "SetupQueueTest", "sz",
                         f"{private_wine.winpath(probe(private_wine))} /marker:{private_wine.winpath(marker)}")
    plan = QueuePlan(private_wine, tmp_path / "plan", quiet=True)
    plan.item(probe(private_wine), "/code:0", name="Needs restart", mode=1, retval="RetFirst")
    plan.item(probe(private_wine), f"/record:{private_wine.winpath(tmp_path / 'second.json')}", retval="RetSecond")
    proc = plan.start()
    assert wait_for_file(marker), "the RunOnce entry did not run: no restart"
    finish(proc)
    assert "SetupQueueTest" not in private_wine.reg_query(RUN_ONCE)["values"]
    # Recorded before the restart; the second installer never started.
    assert recorded(private_wine, "RetFirst") == (REG_SZ, "0\x00")
    assert recorded(private_wine, "RetSecond") is None
    assert not (tmp_path / "second.json").exists()
    assert "Rebooting machine..." in messages(plan.log)


def test_quiet_restart_asks_windows_and_the_program_still_ends_normally(stub_restart, tmp_path):
    wine = stub_restart.wine
    marker = tmp_path / "restarted.txt"
    wine.reg_set(RUN_ONCE, "SetupQueueTest", "sz", f"{wine.winpath(probe(wine))} /marker:{wine.winpath(marker)}")
    plan = QueuePlan(wine, tmp_path / "plan", quiet=True)
    plan.item(probe(wine), "/code:1641", name="Needs restart", mode=1, retval="RetFirst")
    plan.item(probe(wine), f"/record:{wine.winpath(tmp_path / 'second.json')}", retval="RetSecond")
    assert finish(plan.start(env=stub_restart.env)) == DRIVER_END
    launches, end = plan.reports()
    assert end == {"end": True, "results": [2], "restartRequired": True, "restartRefused": False,
                   "researched": [], "store": "InterbootContext"}
    # EWX_FORCE makes Wine kill every process; EWX_REBOOT leaves out --shutdown.
    assert wait_for(stub_restart.requests, timeout=10)
    requests = stub_restart.requests()
    assert len(requests) == 1 and requests[0].lower().endswith("wineboot.exe --kill"), requests
    assert not marker.exists()  # the stub, not Wine's wineboot, took the request
    assert not (tmp_path / "second.json").exists()
    assert recorded(wine, "RetFirst") == (REG_SZ, "1641\x00")
    assert messages(plan.log) == [
        f"Launching file:{wine.winpath(probe(wine))}",
        "Return code of launched file:1641",
        "Rebooting machine...",
    ]


def answer_question(wine, button):
    box = wine.find_window("Confirmation", "#32770", exact=True)
    assert box, "the restart question did not appear"
    rc, info = wine.winctl("info", str(box["hwnd"]))
    assert rc == 0
    assert info["owner"] == 0
    ids = {child["id"] for child in info["children"]}
    assert {IDYES, IDNO} <= ids and not ids & {1, 2}  # Yes and No only
    rc, text = wine.winctl("text", str(box["hwnd"]), "65535")
    assert text["text"] == QUESTION
    rc, _ = wine.winctl("click", str(box["hwnd"]), str(button))
    assert rc == 0


def test_answering_no_refuses_the_restart_and_stops_the_queue(stub_restart, tmp_path):
    wine = stub_restart.wine
    plan = QueuePlan(wine, tmp_path / "plan", quiet=False)
    plan.item(probe(wine), "/code:0", name="Needs restart", mode=1, retval="RetFirst")
    plan.item(probe(wine), f"/record:{wine.winpath(tmp_path / 'second.json')}", retval="RetSecond")
    proc = plan.start(env=stub_restart.env)
    answer_question(wine, IDNO)
    assert finish(proc) == DRIVER_END
    launches, end = plan.reports()
    assert end["results"] == [2]
    assert end["restartRequired"] is True and end["restartRefused"] is True
    assert stub_restart.requests() == []
    assert not (tmp_path / "second.json").exists()
    assert messages(plan.log)[-1] == "Rebooting machine..."


def test_answering_yes_restarts(stub_restart, tmp_path):
    wine = stub_restart.wine
    plan = QueuePlan(wine, tmp_path / "plan", quiet=False)
    plan.item(probe(wine), "/code:0", name="Needs restart", mode=1)
    proc = plan.start(env=stub_restart.env)
    answer_question(wine, IDYES)
    assert finish(proc) == DRIVER_END
    launches, end = plan.reports()
    assert end["results"] == [2]
    assert end["restartRequired"] is True and end["restartRefused"] is False
    assert wait_for(stub_restart.requests, timeout=10)
    assert len(stub_restart.requests()) == 1


@pytest.mark.parametrize("detected", [True, False])
def test_reboot_mode_2_restarts_only_when_the_prerequisite_is_now_detected(stub_restart, tmp_path, detected):
    wine = stub_restart.wine
    plan = QueuePlan(wine, tmp_path / "plan", quiet=True, research=detected)
    plan.item(probe(wine), "/code:0", name="Maybe restart", mode=2, index=4)
    plan.item(probe(wine), f"/record:{wine.winpath(tmp_path / 'second.json')}", index=5)
    assert finish(plan.start(env=stub_restart.env)) == DRIVER_END
    launches, end = plan.reports()
    assert end["researched"] == [4]
    assert end["results"] == ([2] if detected else [0, 0])
    assert end["restartRequired"] is detected
    if detected:
        assert wait_for(stub_restart.requests, timeout=10)
    assert len(stub_restart.requests()) == (1 if detected else 0)
    assert (tmp_path / "second.json").exists() is not detected
