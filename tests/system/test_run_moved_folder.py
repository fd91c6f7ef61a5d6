"""A special folder that an installer moves: setup.exe keeps the shell's
answers for its folder references, and must ask again after an installer ran.
The test moves the user's Favorites folder, so it runs in a prefix of its own."""
from harness.chain import OUTCOME, messages, settings_text
from harness.package import Package

USER_SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"


def test_detection_after_an_installer_follows_the_folder_it_moved(private_wine, tmp_path):
    wine = private_wine
    moved = wine.drive_c / "moved-favorites"
    pkg = Package(wine, wine.drive_c / "pkg")
    log = wine.drive_c / "setup.log"
    # The installer puts the product into the new folder and moves Favorites there.
    pkg.add_file("move.bat", (
        "@echo off\r\n"
        f"mkdir {wine.winpath(moved)}\r\n"
        f"echo installed> {wine.winpath(moved)}\\product.flag\r\n"
        f'reg add "{USER_SHELL_FOLDERS}" /v Favorites /t REG_EXPAND_SZ /d {wine.winpath(moved)} /f\r\n'
    ).encode("ascii"))
    pkg.write_ini(settings_text(
        {"Options": "q", "ExtractionFolder": "[SETUPEXEDIR]"},
        [("In Favorites", {"SetupFile": "move.bat", "Options": "m",
                           "SearchType1": "0", "SearchString1": "[FavoritesFolder]product.flag"})],
        {"LogFile": wine.winpath(log)}))

    result = pkg.run(timeout=120)

    assert (moved / "product.flag").exists(), "the installer did not run"
    assert wine.reg_query(USER_SHELL_FOLDERS, view=32)["values"]["Favorites"][1].decode("utf-16-le") \
        .rstrip("\x00").lower() == wine.winpath(moved).lower()
    assert result.exit_code == 0, messages(log)
    assert messages(log)[-3:] == ["Search result:An acceptable version was found.",
                                  "Prerequisite selected for install:In Favorites", OUTCOME + "false"]
