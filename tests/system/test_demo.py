"""The demo's story holds: its downloaded tool is a quiet installer that shows
no window and installs what its prerequisite detects, so the run ends with
every prerequisite found; and what it installed can be taken away again."""
import struct

from harness.chain import messages
from harness.demo import RUNTIME, TOOL_KEY, lay_out, remove_installed, tool_program

IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
FOUND = "Search result:An acceptable version was found."


def subsystem(program) -> int:
    data = program.read_bytes()
    header = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[header:header + 4] == b"PE\0\0"
    return struct.unpack_from("<H", data, header + 24 + 68)[0]  # OptionalHeader.Subsystem


def test_the_demo_tool_is_a_windows_program_without_a_console(wine):
    # A console program started by setup.exe gets a console window of its
    # own, which would cover the progress dialog.
    assert subsystem(tool_program(wine.build)) == IMAGE_SUBSYSTEM_WINDOWS_GUI


def test_after_the_demo_every_prerequisite_is_found(private_wine, nginx, unique):
    wine = private_wine
    demo = lay_out(wine, nginx, wine.drive_c / "Demo", pause_ms=0, tool_name=unique("SampleTool.exe"))
    assert wine.run(demo.package.exe, timeout=180).exit_code == 0
    lines = messages(demo.log)
    assert lines.count("Search result:No acceptable version found. It must be downloaded.") == 1
    # The re-detection after the installers: both installed prerequisites are found.
    after = lines[max(i for i, line in enumerate(lines) if line.startswith("Return code of launched file:")):]
    assert [line for line in after if line.startswith("Search")] == [
        "Searching for:Sample Runtime 4.1", FOUND, "Searching for:Sample Tool", FOUND]
    assert lines[-1] == "After running prerequisites we have:  Reboot was required=false"
    assert wine.reg_query(TOOL_KEY, view=32)["values"]["Version"][1].decode("utf-16-le") == "1.0.0.0\0"

    remove_installed(wine)
    assert wine.command("msiexec", "/x", RUNTIME, "/qn") == 1605 & 0xFF  # unknown product: gone
    assert not wine.reg_query(TOOL_KEY, view=32)["exists"]
    assert not wine.reg_query("HKLM\\Software\\Tarnwick Demo", view=32)["exists"]
