"""The entry of setup.exe: where it looks for its settings, what it does with
settings files it cannot use, and the log it leaves when one is named."""
import random
import time

import pytest

from harness.package import ini_bytes

BANNER = "\r\n<< Tarnwick (x86) Log >>\r\n"
CLOSING = "=====================End of Log=====================\r\n"


def files_in(folder):
    return sorted(p.name for p in folder.rglob("*"))


def only_opening_and_closing(log_path):
    """A run that logged nothing else leaves the mark, banner, OS line and closing line."""
    data = log_path.read_bytes()
    assert data[:2] == b"\xff\xfe"
    text = data[2:].decode("utf-16-le")
    assert text.startswith(BANNER + "<< OS Version:  MajorVersion: ")
    head, _, tail = text.partition(" >> \r\n\r\n")
    assert "; ProductType: " in head
    # one timestamped closing line, ending the file with an empty line
    assert len(tail) == len("2026-12-21 @17:40:41-") + len(CLOSING) + 2
    assert tail[4] == "-" and tail[10:12] == " @" and tail[20] == "-"
    assert tail.endswith("-" + CLOSING + "\r\n")


def test_without_settings_file_exits_0_and_touches_nothing(wine, make_package):
    pkg = make_package()
    before = files_in(pkg.folder.parent)
    result = pkg.run()
    assert result.exit_code == 0
    assert files_in(pkg.folder.parent) == before


@pytest.mark.parametrize("exe_name, ini_name", [
    ("my.setup.exe", "my.setup.ini"),
    ("setup", "setup.ini"),
    ("Install Prereqs.exe", "Install Prereqs.ini"),
])
def test_settings_file_is_named_after_the_base_name(make_package, exe_name, ini_name):
    pkg = make_package(exe_name)
    assert pkg.ini.name == ini_name
    log = pkg.folder / "found.log"
    pkg.write_ini(f"[PREREQ_CHAINER]\nLogFile={pkg.wine.winpath(log)}\n")
    # A decoy named after the full name must not be read.
    decoy_log = pkg.folder / "decoy.log"
    decoy = pkg.folder / (exe_name + ".ini")
    if decoy != pkg.ini:
        decoy.write_bytes(ini_bytes(f"[PREREQ_CHAINER]\nLogFile={pkg.wine.winpath(decoy_log)}\n"))
    result = pkg.run()
    assert result.exit_code == 0
    only_opening_and_closing(log)
    assert not decoy_log.exists()


def test_arguments_are_ignored(make_package):
    pkg = make_package()
    log = pkg.folder / "args.log"
    pkg.write_ini(f"[PREREQ_CHAINER]\nLogFile={pkg.wine.winpath(log)}\n")
    result = pkg.run("/q", "--help", "C:\\other.ini")
    assert result.exit_code == 0
    only_opening_and_closing(log)


def test_relative_log_path_is_relative_to_the_program_folder(make_package):
    pkg = make_package()
    pkg.write_ini("[PREREQ_CHAINER]\nLogFile=relative.log\n")
    assert pkg.run().exit_code == 0
    only_opening_and_closing(pkg.folder / "relative.log")


def test_second_run_appends_to_the_log(make_package, workdir):
    # Each package removes itself at its end (PREREQ_CHAINER asks for that),
    # so the second run is a second package writing into the same log.
    log = workdir / "twice.log"
    first_pkg = make_package(subfolder="first")
    first_pkg.write_ini(f"[PREREQ_CHAINER]\nLogFile={first_pkg.wine.winpath(log)}\n")
    assert first_pkg.run().exit_code == 0
    first = log.read_bytes()
    second_pkg = make_package(subfolder="second")
    second_pkg.write_ini(f"[PREREQ_CHAINER]\nLogFile={second_pkg.wine.winpath(log)}\n")
    assert second_pkg.run().exit_code == 0
    second = log.read_bytes()
    assert second.startswith(first)
    appended = second[len(first):].decode("utf-16-le")
    assert appended.startswith(BANNER) and appended.endswith(CLOSING + "\r\n")
    assert not second[len(first):].startswith(b"\xff\xfe")  # no second byte-order mark


def test_empty_log_file_value_writes_no_log(make_package):
    pkg = make_package()
    pkg.write_ini("[PREREQ_CHAINER]\nLogFile=\n")
    before = set(files_in(pkg.folder.parent))
    assert pkg.run().exit_code == 0
    # The section still asks for the clean-up: the settings file (and, a
    # moment later, the program) go; nothing new appears.
    assert set(files_in(pkg.folder.parent)) <= before
    assert not pkg.ini.exists()


BAD_SETTINGS = {
    "empty": b"",
    "two_bytes": b"\xff\xfe",
    "one_byte": b"\xff",
    "odd_length": ini_bytes("[PREREQ_CHAINER]\nLogFile=x.log\n") + b"\x00",
    "lf_only": b"\xff\xfe" + "[PREREQ_CHAINER]\nLogFile=lf.log\n".encode("utf-16-le"),
    "no_bom": "[PREREQ_CHAINER]\r\nLogFile=nobom.log\r\n".encode("utf-16-le"),
    "utf8": b"[PREREQ_CHAINER]\r\nLogFile=utf8.log\r\n",
    "nuls": b"\xff\xfe" + b"\x00" * 4096,
    "huge_line": b"\xff\xfe" + ("[S]\r\nk=" + "x" * 300000).encode("utf-16-le"),
}


@pytest.mark.parametrize("name", sorted(BAD_SETTINGS))
def test_unusable_settings_files_end_quietly(make_package, name):
    pkg = make_package()
    pkg.write_ini(BAD_SETTINGS[name])
    result = pkg.run(timeout=60)
    assert result.exit_code == 0
    # None of these names a log file that the program could find.
    assert not (pkg.folder / "lf.log").exists()
    assert not (pkg.folder / "utf8.log").exists()


def test_ten_megabytes_of_random_bytes_end_quietly(make_package):
    pkg = make_package()
    rnd = random.Random(7)
    pkg.write_ini(b"\xff\xfe" + rnd.randbytes(10 * 1024 * 1024 + 1))
    result = pkg.run(timeout=120)
    assert result.exit_code == 0


def test_a_settings_file_locked_by_another_program_is_not_read(wine, make_package):
    pkg = make_package()
    log = pkg.folder / "locked.log"
    pkg.write_ini(f"[PREREQ_CHAINER]\nLogFile={wine.winpath(log)}\n")
    release = pkg.folder / "release.flag"
    ready = pkg.folder / "ready.flag"
    holder = wine.start_background(wine.helper("probe.exe"), f"/lock:{wine.winpath(pkg.ini)}",
                                   f"/marker:{wine.winpath(ready)}", f"/waitfile:{wine.winpath(release)}")
    try:
        deadline = time.monotonic() + 30
        while not ready.exists():
            assert time.monotonic() < deadline, "the lock holder did not start"
            time.sleep(0.05)
        result = pkg.run()
        assert result.exit_code == 0
        assert not log.exists()
    finally:
        release.write_bytes(b"")
        holder.wait(timeout=30)
