// winctl.exe <out.json> <command> [arguments]  -- drives windows for the tests
//
//   find <class|*> <title|*> <timeout-ms> [match: exact|sub]
//        waits for a visible top-level window; {"hwnd": n, "title": ..., "class": ...}
//   info <hwnd>       title, class, style, exstyle, rectangles, children
//   text <hwnd> <id>  the text of a control (id 0: the window itself)
//   settext <hwnd> <id> <text>
//   check <hwnd> <id> <0|1>
//   click <hwnd> <id> posts WM_COMMAND(id, BN_CLICKED) so that a modal loop
//                     is never blocked by the helper
//   ping <hwnd> <timeout-ms>   SendMessageTimeout(WM_NULL): {"ok": b, "ms": n}
//   post <hwnd> <msg> <wparam> <lparam>
//   send <hwnd> <msg> <wparam> <lparam> <timeout-ms>
//   move <hwnd> <x> <y> <width> <height>
//   gone <hwnd> <timeout-ms>   waits until the window no longer exists
//   list                       every top-level window
// Exit code 0 when the command did its job, 1 when not (not found, time-out).
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>
#include <vector>

#include "JsonLines.h"

using setup::testing::JsonString;
using setup::testing::WriteWholeFile;

namespace {

// Sends WM_GETTEXT itself because GetWindowTextW does not fetch the text of a control in another
// process. Text beyond 4095 characters is cut off, and a window that does not answer within 2
// seconds gives the same empty string as one without text.
std::wstring WindowText(HWND window) {
    wchar_t buffer[4096] = {};
    DWORD_PTR length = 0;
    // A hung window must not hang the helper.
    if (!::SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000, &length))
        return std::wstring();
    return std::wstring(buffer);
}

std::wstring ClassOf(HWND window) {
    wchar_t buffer[256] = {};
    ::GetClassNameW(window, buffer, 256);
    return buffer;
}

// The four numbers are edges (left, top, right, bottom), not a width and height.
std::string Rect(const RECT& r) {
    return "[" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + "]";
}

// Base 0 accepts the decimal numbers that Describe prints as well as 0x hex. Text that is no
// number gives a null handle, which IsWindow turns down later.
HWND ParseHwnd(const wchar_t* text) { return reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoull(text, nullptr, 0))); }

// Returns the members without the surrounding braces, so that info can add "children" to the same
// object. Reading the title sends a message, so each unresponsive window can cost up to 2 seconds.
std::string Describe(HWND window) {
    // Zeroed first, so a window that closes in the meantime yields zeros instead of stray values.
    RECT rect = {}, client = {};
    ::GetWindowRect(window, &rect);
    ::GetClientRect(window, &client);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    return "\"hwnd\": " + std::to_string(reinterpret_cast<UINT_PTR>(window)) + ", \"title\": " + JsonString(WindowText(window)) +
           ", \"class\": " + JsonString(ClassOf(window)) + ", \"id\": " + std::to_string(::GetDlgCtrlID(window)) +
           ", \"style\": " + std::to_string(static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE))) +
           ", \"exstyle\": " + std::to_string(static_cast<DWORD>(::GetWindowLongW(window, GWL_EXSTYLE))) +
           ", \"visible\": " + (::IsWindowVisible(window) ? "true" : "false") + ", \"rect\": " + Rect(rect) +
           ", \"client\": " + Rect(client) + ", \"pid\": " + std::to_string(pid) +
           ", \"owner\": " + std::to_string(reinterpret_cast<UINT_PTR>(::GetWindow(window, GW_OWNER)));
}

// Carries the search into FindProc through its LPARAM and the match back out. "*" in className or
// title matches anything; found stays null until a window fits.
struct FindState {
    std::wstring className, title;
    bool exact;
    HWND found;
};

// Returning TRUE moves on to the next window, FALSE ends the enumeration at the first match. The
// title is tested last because it needs a message to the window, while the other tests do not.
BOOL CALLBACK FindProc(HWND window, LPARAM param) {
    auto* state = reinterpret_cast<FindState*>(param);
    if (!::IsWindowVisible(window)) return TRUE;
    if (state->className != L"*" && ClassOf(window) != state->className) return TRUE;
    if (state->title != L"*") {
        std::wstring title = WindowText(window);
        // True means no match. With the wanted title "Setup", a window titled "Setup - Demo"
        // passes as a substring but not when exact. Case matters either way.
        if (state->exact ? title != state->title : title.find(state->title) == std::wstring::npos) return TRUE;
    }
    state->found = window;
    return FALSE;
}

BOOL CALLBACK ListProc(HWND window, LPARAM param) {
    auto* out = reinterpret_cast<std::string*>(param);
    // The string starts as "[", so a size above 1 means that an entry is already there and a comma
    // is due.
    if (out->size() > 1) *out += ", ";
    *out += "{" + Describe(window) + "}";
    return TRUE;
}

BOOL CALLBACK ChildProc(HWND window, LPARAM param) {
    auto* out = reinterpret_cast<std::string*>(param);
    // The size cannot tell here, since the parent's description comes before the list. A last
    // character of '[' means no child has been written yet; after one it is '}'.
    if (out->back() != '[') *out += ", ";
    *out += "{" + Describe(window) + "}";
    return TRUE;
}

}  // namespace

int wmain() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argc < 3) return 2;
    std::wstring out = argv[1], command = argv[2];

    if (command == L"find" && argc >= 6) {
        // Any match word other than "exact", or none, means a substring search.
        FindState state{argv[3], argv[4], argc >= 7 && wcscmp(argv[6], L"exact") == 0, nullptr};
        DWORD timeout = static_cast<DWORD>(_wtoi(argv[5]));
        DWORD start = ::GetTickCount();
        for (;;) {
            state.found = nullptr;
            ::EnumWindows(FindProc, reinterpret_cast<LPARAM>(&state));
            if (state.found) {
                WriteWholeFile(out, "{" + Describe(state.found) + "}");
                return 0;
            }
            // Tested after the search, so even a timeout of 0 looks once. The unsigned subtraction
            // stays right when the tick count wraps around to 0.
            if (::GetTickCount() - start > timeout) {
                WriteWholeFile(out, "{\"hwnd\": 0}");
                return 1;
            }
            ::Sleep(50);
        }
    }
    // Handled before the argc test below because it takes no window handle.
    if (command == L"list") {
        std::string json = "[";
        ::EnumWindows(ListProc, reinterpret_cast<LPARAM>(&json));
        WriteWholeFile(out, json + "]");
        return 0;
    }
    if (argc < 4) return 2;
    HWND window = ParseHwnd(argv[3]);
    // Must come before the IsWindow test below: a window that no longer exists is the success
    // here, not an error.
    if (command == L"gone" && argc >= 5) {
        DWORD timeout = static_cast<DWORD>(_wtoi(argv[4]));
        DWORD start = ::GetTickCount();
        while (::IsWindow(window)) {
            if (::GetTickCount() - start > timeout) {
                WriteWholeFile(out, "{\"gone\": false}");
                return 1;
            }
            ::Sleep(20);
        }
        WriteWholeFile(out, "{\"gone\": true, \"ms\": " + std::to_string(::GetTickCount() - start) + "}");
        return 0;
    }
    if (!::IsWindow(window)) {
        WriteWholeFile(out, "{\"error\": \"no such window\"}");
        return 1;
    }
    if (command == L"info") {
        // EnumChildWindows also descends into children of children, so this one flat list holds
        // nested controls too.
        std::string json = "{" + Describe(window) + ", \"children\": [";
        ::EnumChildWindows(window, ChildProc, reinterpret_cast<LPARAM>(&json));
        WriteWholeFile(out, json + "]}");
        return 0;
    }
    if (command == L"text" && argc >= 5) {
        int id = _wtoi(argv[4]);
        // GetDlgItem searches direct children only. For a nested control, pass its immediate
        // parent as the window.
        HWND target = id ? ::GetDlgItem(window, id) : window;
        WriteWholeFile(out, "{\"text\": " + JsonString(target ? WindowText(target) : L"") + "}");
        return target ? 0 : 1;
    }
    if (command == L"settext" && argc >= 6) {
        HWND target = ::GetDlgItem(window, _wtoi(argv[4]));
        if (!target) return 1;
        // The pointer to our own string may be sent because Windows copies the text of WM_SETTEXT
        // between processes, as it does for WM_GETTEXT.
        DWORD_PTR result = 0;
        ::SendMessageTimeoutW(target, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[5]), SMTO_ABORTIFHUNG, 2000, &result);
        WriteWholeFile(out, "{\"ok\": true}");
        return 0;
    }
    if (command == L"check" && argc >= 6) {
        HWND target = ::GetDlgItem(window, _wtoi(argv[4]));
        if (!target) return 1;
        // BM_SETCHECK changes the mark without a BN_CLICKED to the parent, so code that reacts to
        // clicks does not run; the click command sends that notification.
        DWORD_PTR result = 0;
        ::SendMessageTimeoutW(target, BM_SETCHECK, _wtoi(argv[5]) ? BST_CHECKED : BST_UNCHECKED, 0, SMTO_ABORTIFHUNG,
                              2000, &result);
        WriteWholeFile(out, "{\"ok\": true}");
        return 0;
    }
    if (command == L"click" && argc >= 5) {
        int id = _wtoi(argv[4]);
        // The parent gets the notification as if the button had been pressed, but the button gets
        // nothing: a check box keeps its mark. An id without a control is posted with a null
        // lParam.
        HWND control = ::GetDlgItem(window, id);
        ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
        WriteWholeFile(out, "{\"ok\": true}");
        return 0;
    }
    if (command == L"ping" && argc >= 5) {
        DWORD timeout = static_cast<DWORD>(_wtoi(argv[4]));
        DWORD start = ::GetTickCount();
        DWORD_PTR result = 0;
        // WM_NULL has no effect, so an answer shows only that the window's thread handles
        // messages. SMTO_NORMAL waits out the whole timeout even if the system already counts the
        // window as hung.
        BOOL ok = ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, timeout, &result) != 0;
        WriteWholeFile(out, std::string("{\"ok\": ") + (ok ? "true" : "false") + ", \"ms\": " +
                       std::to_string(::GetTickCount() - start) + "}");
        return ok ? 0 : 1;
    }
    if ((command == L"post" || command == L"send") && argc >= 7) {
        // All three numbers take decimal or 0x hex, so 0x10 and 16 both mean WM_CLOSE. lParam is
        // read as signed and may be negative.
        UINT message = static_cast<UINT>(wcstoul(argv[4], nullptr, 0));
        WPARAM wParam = static_cast<WPARAM>(wcstoull(argv[5], nullptr, 0));
        LPARAM lParam = static_cast<LPARAM>(wcstoll(argv[6], nullptr, 0));
        // Here ok means only that the message was queued; whether and how the window handles it is
        // not known. send waits for the handler and reports its result.
        if (command == L"post") {
            BOOL ok = ::PostMessageW(window, message, wParam, lParam);
            WriteWholeFile(out, std::string("{\"ok\": ") + (ok ? "true" : "false") + "}");
            return ok ? 0 : 1;
        }
        // Without a timeout argument, send waits up to 5 seconds.
        DWORD timeout = argc >= 8 ? static_cast<DWORD>(_wtoi(argv[7])) : 5000;
        DWORD_PTR result = 0;
        BOOL ok = ::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, timeout, &result) != 0;
        WriteWholeFile(out, std::string("{\"ok\": ") + (ok ? "true" : "false") + ", \"result\": " + std::to_string(result) + "}");
        return ok ? 0 : 1;
    }
    if (command == L"move" && argc >= 8) {
        // SWP_NOZORDER makes the null second argument irrelevant, and SWP_NOACTIVATE leaves the
        // focus where it was.
        BOOL ok = ::SetWindowPos(window, nullptr, _wtoi(argv[4]), _wtoi(argv[5]), _wtoi(argv[6]), _wtoi(argv[7]),
                                 SWP_NOZORDER | SWP_NOACTIVATE);
        // Read back because a window can adjust the position or size asked for, for example to its
        // minimum size.
        RECT rect = {};
        ::GetWindowRect(window, &rect);
        WriteWholeFile(out, std::string("{\"ok\": ") + (ok ? "true" : "false") + ", \"rect\": " + Rect(rect) + "}");
        return ok ? 0 : 1;
    }
    return 2;
}
