#!/usr/bin/python3
"""The size of setup.exe, stripped, against its goal of 160 KiB, and against
two programs built in the same run by the same compiler:

- a do-nothing program with setup.exe's imports and build options (C++20, no
  exceptions, unwind tables or RTTI, static runtime, section garbage
  collection): the floor of the start-up code and the import tables, so that
  the difference is what the program itself adds;
- the same program holding one std::wstring and one std::vector, built with
  the compiler's defaults (exceptions on, setup.exe's C++ standard before):
  what the C++ runtime with its exception machinery costs by itself.

    bench/size.py

Needs only the build (no Wine).
"""
from __future__ import annotations

import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from benchwine import REPO, build_folder  # noqa: E402

GOAL = 160 * 1024

# One call into each library setup.exe imports, never made: the imports and
# the start-up code stay, nothing else.
DO_NOTHING = r"""
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <cstdlib>
#include <string>
#include <vector>
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR line, int) {
#ifdef WAIT_WHEN_ASKED
    // Asked to ("linger"), it waits a moment before it ends, so that a
    // sampler of its memory sees the whole of its peak.
    if (line[0] == L'l') ::Sleep(250);
#endif
    if (line[0] != L'\x01') return 0;
#ifdef WITH_LIBRARY
    std::wstring text(line);
    std::vector<std::wstring> parts(1, text);
    parts.push_back(text.substr(1));
    if (parts.at(1).size() > 3) return 3;
#endif
    HKEY key = nullptr;
    ::RegOpenKeyExW(HKEY_CURRENT_USER, line, 0, KEY_READ, &key);
    ::MessageBoxW(nullptr, line, line, MB_OK);
    ::ShellExecuteW(nullptr, nullptr, line, nullptr, nullptr, SW_SHOW);
    ::CoInitialize(nullptr);
    ::PathFileExistsW(line);
    std::free(std::malloc(::GetTickCount()));
    return 1;
}
"""

PRODUCT_FLAGS = ["-std=c++20", "-fno-exceptions", "-fno-rtti", "-fno-asynchronous-unwind-tables",
                 "-fno-unwind-tables"]
DEFAULT_FLAGS = ["-std=c++17"]
COMMON = ["-Os", "-DUNICODE", "-D_UNICODE", "-municode", "-mwindows", "-static", "-static-libgcc",
          "-static-libstdc++", "-ffunction-sections", "-fdata-sections", "-Wl,--gc-sections"]
LIBRARIES = ["-ladvapi32", "-luser32", "-lshell32", "-lole32", "-lshlwapi"]


def tool(name: str) -> str:
    """The cross compiler of the project's toolchain file, or its strip."""
    toolchain = (REPO / "cmake" / "mingw-i686.cmake").read_text()
    compiler = re.search(r"set\(CMAKE_CXX_COMPILER\s+(\S+)\)", toolchain).group(1)
    return compiler if name == "g++" else compiler.replace("g++-posix", "strip").replace("g++", "strip")


def stripped_size(program: Path, work: Path) -> int:
    copy = work / ("stripped-" + program.name)
    shutil.copyfile(program, copy)
    subprocess.run([tool("strip"), str(copy)], check=True)
    return copy.stat().st_size


def build_program(work: Path, name: str, flags: list[str]) -> Path:
    """The do-nothing program built into work (flags add to COMMON), unstripped."""
    source = work / "reference.cpp"
    source.write_text(DO_NOTHING)
    program = work / name
    subprocess.run([tool("g++"), *flags, *COMMON, str(source), "-o", str(program), *LIBRARIES], check=True)
    return program


def build_reference(work: Path, name: str, flags: list[str]) -> int:
    return stripped_size(build_program(work, name, flags), work)


def kib(size: int) -> str:
    return f"{size:7d} bytes ({size / 1024:6.1f} KiB)"


def main() -> int:
    setup_exe = build_folder() / "setup.exe"
    if not setup_exe.exists():
        print(f"{setup_exe} is not built (cmake --build build)", file=sys.stderr)
        return 1
    work = Path(tempfile.mkdtemp(prefix="bench-size-"))
    try:
        size = stripped_size(setup_exe, work)
        floor = build_reference(work, "do-nothing.exe", PRODUCT_FLAGS)
        defaults = build_reference(work, "library-defaults.exe", DEFAULT_FLAGS + ["-DWITH_LIBRARY"])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"setup.exe, stripped:                         {kib(size)}")
    print(f"goal:                                        {kib(GOAL)}")
    print(f"setup.exe / goal (1.0 or less):              {size / GOAL:.2f}")
    print(f"do-nothing program, same imports and build:  {kib(floor)}")
    print(f"  what setup.exe adds to it:                 {kib(size - floor)}")
    print(f"one string and vector, compiler defaults:    {kib(defaults)}")
    print(f"setup.exe / that program:                    {size / defaults:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
