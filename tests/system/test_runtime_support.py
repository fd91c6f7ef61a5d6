"""setup.exe's own runtime support, tried in a driver built as setup.exe is:
function-local statics first used by several threads at once, and the end of
the process on the standard library's error paths (as an uncaught exception
ends it: the reason on the error stream, then abort's exit code 3)."""
import pytest

ABORTED = 3
TERMINATE = "terminate called after throwing an instance of "


def run(wine, tmp_path, case):
    out = tmp_path / f"{case}.txt"
    result = wine.run(wine.driver("runtimesupport.exe"), wine.winpath(out), case, timeout=60)
    return result, out.read_text() if out.exists() else ""


def test_a_static_first_used_by_eight_threads_at_once_is_built_once(wine, tmp_path):
    result, text = run(wine, tmp_path, "guard")
    assert result.exit_code == 0, result
    assert text.splitlines() == ["constructions=1", "seen=" + ",".join(["42"] * 8)]


@pytest.mark.parametrize("case, kind, what", [
    ("at", "std::out_of_range", "vector::_M_range_check: __n (which is 5) >= this->size() (which is 2)"),
    ("length", "std::length_error", "basic_string::_M_create"),
    ("new", "std::bad_alloc", "std::bad_alloc"),
    # Would otherwise wait for itself for ever.
    ("recursive", "__gnu_cxx::recursive_init_error", "std::exception"),
])
def test_library_errors_end_the_process_as_an_uncaught_exception(wine, tmp_path, case, kind, what):
    result, text = run(wine, tmp_path, case)
    assert result.exit_code == ABORTED, result
    assert text == f"{TERMINATE}'{kind}'\n  what():  {what}\n"


def test_nothrow_new_that_cannot_be_satisfied_gives_null(wine, tmp_path):
    result, text = run(wine, tmp_path, "nothrow")
    assert result.exit_code == 0, result
    assert text == "nothrow=null\n"
