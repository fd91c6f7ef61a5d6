"""Where a run puts each download and what it starts from there: a file found
at a target before the download, names the file system cannot store as they
stand, a login written in the url, two urls or two spellings of one folder
that give one file, and download folders on a share or relative to the
program."""
import base64
import hashlib
import os
import secrets
import shutil

import pytest

from harness.chain import NEVER_FOUND, messages, records, settings_text
from harness.package import Package, log_text

ACCEPTED = "Downloaded file was accepted."
FOUND_BAD_MD5 = "Existing file was rejected and deleted.(Invalid size or MD5):"
FOUND_BAD_SIGNATURE = "Existing file was rejected and deleted.(Invalid signature):"


def md5(data: bytes) -> str:
    return hashlib.md5(data).hexdigest()


def variant(program: bytes, tag: bytes) -> bytes:
    """The program with data appended: it runs as before, and the probe's
    record (its own file size) tells the copies apart."""
    return program + tag


def requests_for(nginx, name: str) -> list[str]:
    return [line for line in nginx.log() if f"/{name} " in line]


def probe_keys(record_file) -> dict:
    return {"NoUiCommandLine": f"/code:0 /record:{record_file}", **NEVER_FOUND}


# (MD5, ExactSize) given for the served file, what lies at the target already,
# and whether that file passes.
@pytest.mark.parametrize("case", ["wrong md5", "no md5, unsigned", "wrong size", "right md5"])
def test_a_file_found_at_the_target_runs_only_when_it_passes_the_download_checks(
        wine, workdir, nginx, signed_installers, unique, case):
    pkg = Package(wine, workdir / "pkg")
    downloads, log, rec = workdir / "downloads", workdir / "setup.log", workdir / "ran.json"
    name = unique("tool.exe")
    unsigned = signed_installers.unsigned
    planted = variant(unsigned, b"planted by another program")
    served = variant(unsigned, b"served")
    keys = {"Url": nginx.url(name), **probe_keys(wine.winpath(rec))}
    if case == "wrong md5":
        keys["MD5"] = md5(served)
    elif case == "no md5, unsigned":
        planted, served = unsigned, signed_installers.signed  # only a valid signature vouches for it
    elif case == "wrong size":
        keys.update(MD5=md5(served), ExactSize=str(len(served)))
    else:
        keys["MD5"] = md5(planted)
    passes = case == "right md5"
    if not passes:
        nginx.add(name, served)
    downloads.mkdir()
    (downloads / name).write_bytes(planted)
    pkg.write_ini(settings_text({"Options": "q", "DownloadFolder": wine.winpath(downloads)}, [("Tool", keys)],
                                {"LogFile": wine.winpath(log)}))
    assert pkg.run(timeout=120).exit_code == 0
    lines = messages(log)
    target = f"{wine.winpath(downloads)}\\{name}"
    ran = records(rec)
    assert [r["exe"] for r in ran] == [target]
    if passes:
        assert ran[0]["exe_size"] == len(planted)
        assert "Starting download of:Tool" not in lines
        assert requests_for(nginx, name) == []
        assert not [line for line in lines if line.startswith("Existing file was rejected")]
    else:
        rejected = FOUND_BAD_SIGNATURE if case.startswith("no md5") else FOUND_BAD_MD5
        assert lines.count(rejected + target) == 1
        assert lines.index(rejected + target) < lines.index("Starting download of:Tool") < lines.index(ACCEPTED)
        assert len(requests_for(nginx, name)) == 1
        assert ran[0]["exe_size"] == len(served)  # the served file ran, not the planted one


def test_device_and_folder_names_get_names_of_their_own(wine, workdir, nginx, signed_installers, unique):
    """A url ending in COM1.exe must not open the serial port (the run would
    block or fail); urls ending in "/." and "/.." name no file."""
    pkg = Package(wine, workdir / "pkg")
    downloads, log = workdir / "downloads", workdir / "setup.log"
    folder = unique("dir")
    device = variant(signed_installers.unsigned, b"device")
    index = variant(signed_installers.unsigned, b"index")
    nginx.add(f"{folder}/COM1.exe", device)
    nginx.add(f"{folder}/index.html", index)  # nginx answers both folder urls with it
    served = {"Device": (f"{folder}/COM1.exe", device), "Dot": (f"{folder}/.", index),
              "Dots": (f"{folder}/sub/..", index)}
    pkg.write_ini(settings_text(
        {"Options": "q", "DownloadFolder": wine.winpath(downloads), "KeepFiles": "complete"},
        [(key, {"Url": nginx.url(path), "MD5": md5(data), **probe_keys(wine.winpath(workdir / f"{key}.json"))})
         for key, (path, data) in served.items()],
        {"LogFile": wine.winpath(log)}))
    result = pkg.run(timeout=90)
    assert result.exit_code == 0, result
    assert messages(log).count(ACCEPTED) == 3
    dl = wine.winpath(downloads)
    expected = {"Device": f"{dl}\\_COM1.exe", "Dot": f"{dl}\\download.twu", "Dots": f"{dl}\\3\\download.twu"}
    for key, exe in expected.items():
        assert [(r["exe"], r["exe_size"]) for r in records(workdir / f"{key}.json")] == \
            [(exe, len(served[key][1]))], key
    # nothing is left under a name made of dots
    assert list(workdir.rglob("*.part")) == []
    assert sorted(p.relative_to(downloads).as_posix() for p in downloads.rglob("*") if p.is_file()) == \
        ["3/download.twu", "_COM1.exe", "download.twu"]


def test_two_urls_of_one_name_each_run_their_own_installer(wine, workdir, nginx, signed_installers, unique):
    """Extension-less urls on a dotted host both take the host's name."""
    pkg = Package(wine, workdir / "pkg")
    downloads, log = workdir / "downloads", workdir / "setup.log"
    first, second = unique("first"), unique("second")
    data = {first: variant(signed_installers.unsigned, b"1"), second: variant(signed_installers.unsigned, b"22")}
    prerequisites = []
    for name, content in data.items():
        nginx.add(name, content)
        rec = wine.winpath(workdir / f"{name}.json")
        prerequisites.append((name, {"Url": nginx.url(name), "MD5": md5(content), **probe_keys(rec)}))
    pkg.write_ini(settings_text({"Options": "q", "DownloadFolder": wine.winpath(downloads)}, prerequisites,
                                {"LogFile": wine.winpath(log)}))
    assert pkg.run(timeout=120).exit_code == 0
    assert messages(log).count(ACCEPTED) == 2
    dl = wine.winpath(downloads)
    for name, exe in ((first, f"{dl}\\127.0.0.1"), (second, f"{dl}\\2\\127.0.0.1")):
        ran = records(workdir / f"{name}.json")
        assert [(r["exe"], r["exe_size"]) for r in ran] == [(exe, len(data[name]))], name


def test_a_password_in_the_url_is_sent_but_never_named_in_a_file_or_the_log(
        wine, workdir, fault_server, signed_installers, unique):
    """An extension-less url is named after its host; the login written
    before the host belongs to the server alone."""
    pkg = Package(wine, workdir / "pkg")
    downloads, log, rec = workdir / "downloads", workdir / "setup.log", workdir / "ran.json"
    name = unique("tool")
    password = "pw" + secrets.token_hex(6)
    content = variant(signed_installers.unsigned, b"behind a login")
    fault_server.add(name, content)
    fault_server.logins[name] = ("alice", password)
    url = f"http://alice:{password}@127.0.0.1:{fault_server.port}/auth/{name}"
    pkg.write_ini(settings_text(
        {"Options": "q", "DownloadFolder": wine.winpath(downloads)},
        [("Tool", {"Url": url, "MD5": md5(content), **probe_keys(wine.winpath(rec))})],
        {"LogFile": wine.winpath(log)}))
    result = pkg.run(timeout=120)
    assert result.exit_code == 0, result
    exe = f"{wine.winpath(downloads)}\\127.0.0.1"
    assert [(r["exe"], r["exe_size"]) for r in records(rec)] == [(exe, len(content))]
    lines = messages(log)
    assert ACCEPTED in lines and f"Launching file:{exe}" in lines
    assert password not in log_text(log)
    assert [p for p in workdir.rglob("*") if password in p.name] == []
    # The pair still went to the server.
    sent = [r.headers.get("authorization") for r in fault_server.requests_for(name)]
    assert "Basic " + base64.b64encode(f"alice:{password}".encode()).decode() in sent


# Two Folder values that name one folder ({k}: the pair's number, so that
# pairs do not meet).
FOLDER_SPELLINGS = [("sub{k}", "sub{k}/"), ("sub{k}", "SUB{k}\\\\"), ("", "x{k}\\.."), ("", ".\\"),
                    ("a{k}\\b", "a{k}//b\\.")]


def test_one_folder_written_two_ways_gives_each_prerequisite_its_own_file(
        wine, workdir, nginx, signed_installers, unique):
    """Each pair downloads two different files of one name; each installer
    must run the very file that passed its own size and MD5 checks."""
    pkg = Package(wine, workdir / "pkg")
    downloads, log = workdir / "downloads", workdir / "setup.log"
    base = unique("spell")
    prerequisites, expected = [], {}
    for k, pair in enumerate(FOLDER_SPELLINGS):
        for side, spelling in enumerate(pair):
            key = f"P{k}{'ab'[side]}"
            content = variant(signed_installers.unsigned, key.encode() * (side + 1))
            nginx.add(f"{base}/{key}/inst{k}.exe", content)
            folder = spelling.format(k=k)
            prerequisites.append((key, {"Url": nginx.url(f"{base}/{key}/inst{k}.exe"), "Folder": folder,
                                        "MD5": md5(content), "ExactSize": str(len(content)),
                                        **probe_keys(wine.winpath(workdir / f"{key}.json"))}))
            expected[key] = len(content)
    pkg.write_ini(settings_text({"Options": "q", "DownloadFolder": wine.winpath(downloads)}, prerequisites,
                                {"LogFile": wine.winpath(log)}))
    result = pkg.run(timeout=120)
    assert result.exit_code == 0, result
    assert messages(log).count(ACCEPTED) == len(expected)
    ran = {key: records(workdir / f"{key}.json") for key in expected}
    # Every pair is judged before any assertion, so a failure names them all.
    wrong = [(FOLDER_SPELLINGS[int(key[1])], key, [r["exe_size"] for r in ran[key]], size)
             for key, size in expected.items() if [r["exe_size"] for r in ran[key]] != [size]]
    assert wrong == [], "\n".join(map(str, wrong))
    for k, pair in enumerate(FOLDER_SPELLINGS):
        first, second = ran[f"P{k}a"][0]["exe"], ran[f"P{k}b"][0]["exe"]
        assert first.upper() != second.upper(), pair


@pytest.fixture
def share(wine, workdir):
    """\\\\<server>\\<share> of the prefix's unc device, a Linux folder."""
    server = f"srv{os.getpid()}x{workdir.name[-6:]}".replace("_", "")
    folder = workdir / "share"
    folder.mkdir()
    link_folder = wine.prefix / "dosdevices" / "unc" / server
    link_folder.mkdir(parents=True)
    (link_folder / "share").symlink_to(folder)
    yield f"\\\\{server}\\share", folder
    shutil.rmtree(link_folder, ignore_errors=True)


@pytest.mark.parametrize("where", ["share", "relative"])
def test_a_download_folder_on_a_share_or_relative_to_the_program(wine, workdir, nginx, signed_installers,
                                                                   unique, share, where):
    pkg = Package(wine, workdir / "pkg")
    log, rec = workdir / "setup.log", workdir / "ran.json"
    name = unique("tool.exe")
    nginx.add(name, signed_installers.signed)
    unc, share_folder = share
    if where == "share":
        setting, folder, windows = unc + "\\dl", share_folder / "dl", unc + "\\dl"
    else:
        setting, folder, windows = "dl", pkg.folder / "dl", pkg.win + "\\dl"
    pkg.write_ini(settings_text(
        {"Options": "q", "DownloadFolder": setting, "KeepFiles": "complete"},
        [("Tool", {"Url": nginx.url(name), **probe_keys(wine.winpath(rec))})],
        {"LogFile": wine.winpath(log)}))
    assert pkg.run(timeout=120).exit_code == 0
    lines = messages(log)
    assert ACCEPTED in lines
    assert f"Launching file:{windows}\\{name}" in lines
    assert (folder / name).read_bytes() == signed_installers.signed
    # The probe ran. (Wine names a program started from a share
    # "UNC\server\..." to itself, so its own path and size are not compared.)
    assert len(records(rec)) == 1
