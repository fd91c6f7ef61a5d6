"""What a run meets around it: Windows Installer busy with another install,
another run writing the same log, libraries planted beside the program, the
clean-up at exit, and the web-site shortcut of a prerequisite fetched by
hand."""
import concurrent.futures
import os
import re
import time
from pathlib import Path

import pytest

from harness.chain import ALWAYS_FOUND, NEVER_FOUND, OUTCOME, installer, messages, settings_text, wait_for
from harness.package import Package, log_text

MSI_MUTEX = "Global\\_MSIExecute"


def hold_mutex(wine, folder, abandon=False, mode=None):
    """mode "synchronize": others may wait on the mutex but not release it."""
    ready, release = folder / "mutex.ready", folder / "mutex.release"
    mode = "abandon" if abandon else mode
    args = [MSI_MUTEX, wine.winpath(ready), wine.winpath(release)] + ([mode] if mode else [])
    proc = wine.start_background(wine.helper("mutexholder.exe"), *args)
    assert wait_for(ready.exists), "the mutex holder did not start"
    return proc, release


@pytest.mark.parametrize("options", ["q", "b"])
def test_the_run_waits_while_windows_installer_is_busy(private_wine, options):
    wine = private_wine
    folder = wine.drive_c / "busy"
    pkg = Package(wine, folder / "pkg")
    log = folder / "setup.log"
    pkg.write_ini(settings_text({"Options": options, "ExtractionFolder": "[SETUPEXEDIR]"},
                                [("Present", {"SetupFile": "inst.exe", **ALWAYS_FOUND})],
                                {"LogFile": wine.winpath(log)}))
    holder, release = hold_mutex(wine, folder)
    run = concurrent.futures.ThreadPoolExecutor(1).submit(pkg.run, timeout=120)
    time.sleep(2)
    assert not run.done(), "the run did not wait for the installer mutex"
    assert not log.exists()  # not a line written yet: detection has not begun
    release.write_bytes(b"")
    assert run.result().exit_code == 0
    holder.wait(timeout=30)
    assert messages(log)[-1] == "No prerequisite must be installed."


# The program waits on the mutex itself when it may release it, else on a
# thread of its own: the dialog must answer either way.
@pytest.mark.parametrize("access", [None, "synchronize"])
def test_the_wait_dialog_answers_while_windows_installer_is_busy(private_wine, access):
    wine = private_wine
    folder = wine.drive_c / "answering"
    pkg = Package(wine, folder / "pkg")
    log = folder / "setup.log"
    pkg.write_ini(settings_text({"Options": "b", "ExtractionFolder": "[SETUPEXEDIR]"},
                                [("Present", {"SetupFile": "inst.exe", **ALWAYS_FOUND})],
                                {"LogFile": wine.winpath(log)}))
    holder, release = hold_mutex(wine, folder, mode=access)
    run = concurrent.futures.ThreadPoolExecutor(1).submit(pkg.run, timeout=120)
    try:
        # By class alone: a window that does not answer has no title to match.
        dialog = wine.find_window("*", "#32770", timeout_ms=30000)
        assert dialog, "no wait dialog"
        hwnd = str(dialog["hwnd"])
        rc, ping = wine.winctl("ping", hwnd, "10000")
        assert rc == 0 and ping["ok"], "the wait dialog does not answer while the run waits"
        rc, line = wine.winctl("text", hwnd, "1001")
        assert line["text"] == "Preparing..."
        assert not run.done() and not log.exists()  # still waiting: detection has not begun
    finally:
        release.write_bytes(b"")
    assert run.result().exit_code == 0
    holder.wait(timeout=30)
    assert messages(log)[-1] == "No prerequisite must be installed."


@pytest.mark.parametrize("options", ["q", "b"])
def test_an_abandoned_installer_mutex_ends_the_run_with_0_and_only_the_log_frame(private_wine, options):
    wine = private_wine
    folder = wine.drive_c / "abandoned"
    pkg = Package(wine, folder / "pkg")
    log = folder / "setup.log"
    pkg.write_ini(settings_text({"Options": options}, [("Missing", {"SetupFile": "inst.exe", **NEVER_FOUND})],
                                {"LogFile": wine.winpath(log)}))
    holder, release = hold_mutex(wine, folder, abandon=True)
    try:
        assert pkg.run().exit_code == 0
    finally:
        release.write_bytes(b"")
        holder.wait(timeout=30)
    assert messages(log) == []
    assert log_text(log).rstrip().endswith("=====================End of Log=====================")
    assert not pkg.ini.exists()  # the clean-up at exit still ran


# One log line: its stamp, "-", a message without a line end, CR LF; the
# closing line's message brings its own CR LF.
LOG_TOKEN = re.compile(r"\r\n<< Tarnwick \(x86\) Log >>\r\n<< OS Version: [^\r\n]* >> \r\n\r\n"
                       r"|\d{4}-\d{2}-\d{2} @\d{2}:\d{2}:\d{2}-(?:(=+End of Log=+)\r\n|([^\r\n]*))\r\n")


def test_two_runs_started_together_keep_every_line_of_one_log(private_wine):
    """Both runs wait for Windows Installer's mutex, which the test holds, and
    start detecting at the same moment once it is free; each writes a line per
    search and per result into the one log."""
    wine = private_wine
    folder = wine.drive_c / "together"
    log = folder / "setup.log"
    count = 60
    packages = []
    for run in ("A", "B"):
        pkg = Package(wine, folder / run)
        pkg.write_ini(settings_text({"Options": "b"},
                                    [(f"{run}-{k}", {"SetupFile": "x.exe", **ALWAYS_FOUND}) for k in range(count)],
                                    {"LogFile": wine.winpath(log)}))
        packages.append(pkg)
    holder, release = hold_mutex(wine, folder)
    pool = concurrent.futures.ThreadPoolExecutor(2)
    try:
        runs = [pool.submit(pkg.run, timeout=120) for pkg in packages]
        # Each shows its wait dialog before it waits for the mutex.
        assert wait_for(lambda: len(wait_dialog_owners(wine)) == 2, timeout=60)
    finally:
        release.write_bytes(b"")
        holder.wait(timeout=30)
    assert [run.result().exit_code for run in runs] == [0, 0]

    data = log.read_bytes()
    assert data[:2] == b"\xff\xfe"
    text = data[2:].decode("utf-16-le")
    assert "\ufeff" not in text  # one mark, at the start
    headers, closings, found = 0, 0, []
    at = 0
    while at < len(text):
        token = LOG_TOKEN.match(text, at)
        assert token, f"torn at {at}: {text[at:at + 120]!r}"
        if token.group(1):
            closings += 1
        elif token.group(2) is not None:
            found.append(token.group(2))
        else:
            headers += 1
        at = token.end()
    assert (headers, closings) == (2, 2)
    for run in ("A", "B"):
        assert [m for m in found if m.startswith(f"Searching for:{run}-")] == \
            [f"Searching for:{run}-{k}" for k in range(count)]
    assert found.count("Search result:An acceptable version was found.") == 2 * count
    assert found.count("No prerequisite must be installed.") == 2


def wait_dialog_owners(wine) -> set[int]:
    """The processes showing a dialog window (its text cannot be read while
    the program waits without pumping messages)."""
    rc, windows = wine.winctl("list")
    return {w["pid"] for w in (windows if rc == 0 else []) if w.get("class") == "#32770" and w.get("visible")}


# Libraries bound at run time (by the program, or by comctl32 for the
# dialogs), planted beside it. version.dll is not among them here: Wine's own
# user32 imports it, so under a native-first override Wine's loader takes a
# planted one at process start, before any code of the program runs (Windows
# resolves user32's imports from its known DLLs).
PLANTED = ["msi.dll", "wininet.dll", "shfolder.dll", "wintrust.dll", "mstask.dll", "uxtheme.dll"]


def test_libraries_planted_beside_the_program_are_never_loaded(wine, make_package, workdir):
    pkg = make_package()
    for name in PLANTED:
        pkg.add_file(name, wine.build / "fixtures" / "planted" / name)
    # Native first, as Windows searches the program's folder for libraries
    # that are not known DLLs; Wine prefers its own builtins otherwise.
    overrides = "mscoree,mshtml=;" + ";".join(n[:-4] + "=n,b" for n in PLANTED)
    pkg.write_ini(settings_text(
        {"Options": "b", "DownloadFolder": "[ProgramFilesFolder]x", "ExtractionFolder": "[SETUPEXEDIR]"},
        [("Product", {"SearchType1": "3", "SearchString1": "{6F1E2B11-0001-4A1A-9A11-000000000001}",
                      "SetupFile": "inst.exe", "BasicUiCommandLine": "/code:0"}),
         # A scheme the downloader refuses: WinINet is bound, nothing is fetched.
         ("Download", {"Url": "mailto:nobody@example.invalid", **NEVER_FOUND}),
         ("Component", {"SearchType1": "11", "SearchString1": "{6F1E2B11-CCCC-4A1A-9A11-0000000000C1}",
                        "SetupFile": "inst.exe"})],
        {"LogFile": wine.winpath(workdir / "setup.log")}))
    installer(pkg)
    result = pkg.run(env={"WINEDLLOVERRIDES": overrides}, timeout=180)
    assert result.exit_code == 0
    loaded = sorted(p.name for p in pkg.folder.glob("*.loaded")) if pkg.folder.exists() else []
    loaded += sorted(p.name for p in workdir.rglob("*.loaded"))
    assert loaded == []
    # The control proves the plant works: LoadLibraryW by bare name takes it.
    loader = workdir / "loader"
    loader.mkdir()
    (loader / "msi.dll").write_bytes((wine.build / "fixtures" / "planted" / "msi.dll").read_bytes())
    bare = loader / "bare.exe"
    bare.write_bytes((wine.build / "helpers" / "loadlib.exe").read_bytes())
    assert wine.run(bare, "msi.dll", env={"WINEDLLOVERRIDES": overrides}).exit_code == 0
    assert (loader / "msi.dll.loaded").exists()


def cleanup_package(wine, root, log_beside_program=False, logged=True):
    """C:\\...\\Root\\Sub\\Deep\\setup.exe with listed data files."""
    program_folder = root / "Sub" / "Deep"
    pkg = Package(wine, program_folder)
    data = root / "Data" / "a.txt"
    data.parent.mkdir(parents=True)
    data.write_text("a")
    outside = root.parent / (root.name + "x") / "b.txt"  # RootX: text-prefix of Root, but not under it
    outside.parent.mkdir(parents=True)
    outside.write_text("b")
    log = (program_folder if log_beside_program else root.parent) / "setup.log"
    files = "\x01".join([wine.winpath(data), wine.winpath(outside), wine.winpath(root / "missing.txt")])
    prerequisites = [("Present", {"SetupFile": "x.exe", **ALWAYS_FOUND})] if logged else []
    pkg.write_ini(settings_text({"Options": "q"}, prerequisites,
                                {"LogFile": wine.winpath(log), "CleanupFolders": wine.winpath(root),
                                 "CleanupFiles": "\x01" + files + "\x01\x01"}))
    return pkg, data, outside, log


def test_clean_up_removes_the_package_up_to_the_root(wine, workdir):
    root = workdir / "Root"
    pkg, data, outside, log = cleanup_package(wine, root)
    assert pkg.run().exit_code == 0
    assert not data.exists() and not data.parent.exists()
    assert not pkg.ini.exists()
    # The batch files do the rest once the program has ended.
    assert wait_for(lambda: not (root / "Sub").exists(), timeout=30), "the program's folders stayed"
    assert root.exists()
    assert outside.exists() and log.exists()


@pytest.mark.parametrize("logged", [True, False])
def test_a_folder_holding_the_log_stays_with_everything_above_it(wine, workdir, logged):
    """Also when nothing was logged before the end (the file then appears
    only with the closing line, after the folders were counted)."""
    root = workdir / "LogRoot"
    pkg, data, outside, log = cleanup_package(wine, root, log_beside_program=True, logged=logged)
    assert pkg.run().exit_code == 0
    assert wait_for(lambda: not pkg.exe.exists(), timeout=30), "the program stayed"
    time.sleep(1)
    assert log.exists() and (root / "Sub" / "Deep").exists() and (root / "Sub").exists()
    assert not pkg.ini.exists()
    # No batch keeps retrying for a folder that can never become empty (a
    # batch that succeeded has deleted itself).
    def pending():
        return [b.name for b in wine.temp_folder().glob("EXE*.bat") if b"\\LOGROOT\\" in b.read_bytes().upper()]
    assert wait_for(lambda: not pending(), timeout=10), pending()


def batch_processes(names):
    """Linux processes (Wine's cmd.exe among them) whose command line names one
    of the batch files."""
    found = []
    for cmdline in Path("/proc").glob("[0-9]*/cmdline"):
        try:
            text = cmdline.read_bytes().replace(b"\0", b" ").decode(errors="replace").upper()
        except OSError:
            continue
        if any(name.upper() in text for name in names):
            found.append(text)
    return found


def test_a_program_that_cannot_be_deleted_leaves_no_batch_running(wine, workdir):
    """The executable is kept open (readable, so it runs, but not deletable) for
    longer than the batch files retry: both of them, the program's and its
    folder's, give up after about a minute and delete themselves."""
    root = workdir / "Stuck"
    pkg = Package(wine, root / "Sub")
    pkg.write_ini(settings_text({"Options": "q"}, [], {"CleanupFolders": wine.winpath(root)}))
    ready, release = workdir / "held", workdir / "release"
    holder = wine.start_background(wine.helper("probe.exe"), f"/readlock:{pkg.exe_win}",
                                   f"/marker:{wine.winpath(ready)}", f"/waitfile:{wine.winpath(release)}")
    try:
        assert wait_for(ready.exists), "the holder did not start"
        assert pkg.run().exit_code == 0
        batches = [b.name for b in wine.temp_folder().glob("EXE*.bat") if b"\\STUCK\\" in b.read_bytes().upper()]
        assert len(batches) == 2, batches  # the program's and its folder's
        assert wait_for(lambda: batch_processes(batches), timeout=30), "the batch files did not start"
        # About 60 attempts a second apart; bounded far beyond that.
        assert wait_for(lambda: not any((wine.temp_folder() / b).exists() for b in batches), timeout=180, step=1), \
            "the batch files kept retrying"
        assert wait_for(lambda: not batch_processes(batches), timeout=30), batch_processes(batches)
        assert pkg.exe.exists() and pkg.folder.exists()  # given up on, not removed
        assert not pkg.ini.exists()
    finally:
        release.write_bytes(b"")
        holder.wait(timeout=60)


def test_without_a_chainer_section_nothing_is_cleaned_up(wine, make_package):
    pkg = make_package()
    pkg.write_ini(settings_text({"Options": "q"}, []))
    assert pkg.run().exit_code == 0
    time.sleep(1)
    assert pkg.ini.exists() and pkg.exe.exists()


RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


def test_a_site_is_opened_through_an_internet_shortcut(wine, make_package, workdir):
    url = f"http://127.0.0.1:9/manual-download-{os.getpid()}-{time.monotonic_ns()}.html"
    run_values = wine.reg_query(RUN_KEY)["values"]
    tasks = sorted(p.name for p in (wine.drive_c / "windows" / "Tasks").glob("*"))
    pkg = make_package()
    log = workdir / "setup.log"
    pkg.write_ini(settings_text({"Options": "q"}, [("By hand", {"OpenSite": url, **NEVER_FOUND})],
                                {"LogFile": wine.winpath(log)}))
    assert pkg.run().exit_code == 0
    assert f"Launching URL:{url}" in messages(log)
    shortcuts = [p for p in wine.temp_folder().glob("URL*.url") if url.encode() in p.read_bytes()]
    assert len(shortcuts) == 1
    assert shortcuts[0].read_bytes() == f"[InternetShortcut]\r\nURL={url}\r\n".encode("ascii")
    assert messages(log)[-1] == OUTCOME + "false"
    # No command is set for a resume at logon, so nothing is registered for one.
    assert wine.reg_query(RUN_KEY)["values"] == run_values
    assert sorted(p.name for p in (wine.drive_c / "windows" / "Tasks").glob("*")) == tasks
