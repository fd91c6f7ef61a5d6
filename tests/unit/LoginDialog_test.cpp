/*
 * Drives the real modal login dialog and checks its texts, its results and its resizing. Each test
 * builds a driver from the expected caption and a callback, and only then calls Show, which blocks
 * until the callback has ended the dialog. The callback runs while Show is waiting and leaves what
 * it saw in captured locals. Join therefore comes before those locals are read, and assertions
 * about them follow it.
 */
#include <gtest/gtest.h>

#include "DialogDriver.h"
#include "TestSupport.h"
#include "support/ResourceIds.h"
#include "ui/LoginDialog.h"

using namespace setup;
using setup::test::DialogDriver;

namespace {

// A host name unique to this process, so parallel tests never find each
// other's dialogs.
std::wstring UniqueHost(const wchar_t* name) {
    // The callers pass different names within this process, and the process id separates processes
    // running at once: "ok" in process 1234 gives "ok-1234.test". The caption contains the host,
    // so it is unique too.
    return std::wstring(name) + L"-" + std::to_wstring(::GetCurrentProcessId()) + L".test";
}

// Gives the control's rectangle in the dialog's client coordinates, so that a moved dialog does
// not change it. A null source window means screen coordinates, and the count of 2 converts the
// RECT as two points, left/top and right/bottom.
RECT ClientRect(HWND dialog, HWND control) {
    RECT rect;
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Finds the size grip by window class, comparing without regard to case, among the direct children
// only. Returns null if no child is a scroll bar.
HWND Grip(HWND dialog) {
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[32] = {};
        ::GetClassNameW(child, name, 32);
        if (lstrcmpiW(name, L"ScrollBar") == 0) return child;
    }
    return nullptr;
}

TEST(LoginDialog, CaptionAndPromptNameHostAndRealm) {
    const std::wstring host = UniqueHost(L"texts");
    LoginDialog dialog(host, L"Staff Area");
    std::wstring caption, prompt, user, password;
    LONG_PTR style = 0;
    // The callback writes to locals captured by reference. They are declared before the driver and
    // so outlive it.
    DialogDriver driver(L"Connect to " + host, [&](HWND window) {
        caption = DialogDriver::Text(window);
        prompt = DialogDriver::Text(::GetDlgItem(window, IDC_LOGIN_PROMPT));
        user = DialogDriver::Text(::GetDlgItem(window, IDC_LOGIN_USER));
        password = DialogDriver::Text(::GetDlgItem(window, IDC_LOGIN_PASSWORD));
        style = ::GetWindowLongPtrW(window, GWL_STYLE);
        // Clicking comes last, because ending the dialog destroys the controls whose texts are
        // read above.
        DialogDriver::Click(window, IDCANCEL);
    });
    EXPECT_EQ(dialog.Show(nullptr), IDCANCEL);
    driver.Join();
    // Without this stop, the checks for empty user and password would pass on strings that were
    // never filled in.
    ASSERT_TRUE(driver.Found());
    EXPECT_EQ(caption, L"Connect to " + host);
    EXPECT_EQ(prompt, L"The server " + host + L" at Staff Area requires a username and password. Please enter them below.");
    EXPECT_EQ(user, L"");
    EXPECT_EQ(password, L"");
    // Both styles are single bits, so a non-zero result is enough. The thick frame lets the user
    // resize the dialog, and clipping keeps the dialog from painting over its controls meanwhile.
    EXPECT_TRUE(style & WS_CLIPCHILDREN);
    EXPECT_TRUE(style & WS_THICKFRAME);
}

TEST(LoginDialog, OkTakesTheTypedTextsAndTheTick) {
    struct Case {
        const wchar_t* user;
        const wchar_t* password;
        bool tick;
    };
    // The first password mixes a non-ASCII letter, a blank, a semicolon, a quote and "%s", and
    // must come back character for character. It would not if it were ever used as a format
    // string.
    const Case cases[] = {
        {L"alice", L"p\u00e4ss word;\"%s", true},
        {L"bob", L"x", false},
        {L"", L"", false},  // nothing is validated
    };
    for (const Case& c : cases) {
        const std::wstring host = UniqueHost(L"ok");
        LoginDialog dialog(host, L"R");
        DialogDriver driver(L"Connect to " + host, [&](HWND window) {
            DialogDriver::SetText(window, IDC_LOGIN_USER, c.user);
            DialogDriver::SetText(window, IDC_LOGIN_PASSWORD, c.password);
            DialogDriver::Check(window, IDC_LOGIN_REMEMBER, c.tick);
            DialogDriver::Click(window, IDOK);
        });
        EXPECT_EQ(dialog.Show(nullptr), IDOK);
        driver.Join();
        EXPECT_EQ(dialog.UserName(), c.user);
        EXPECT_EQ(dialog.Password(), c.password);
        EXPECT_EQ(dialog.Remember(), c.tick);
    }
}

TEST(LoginDialog, CancelEscapeAndCloseBoxEndWithTwo) {
    // 0 is no message to send here but selects a click on the Cancel button; the other entry is
    // posted to the window as it stands.
    const UINT closers[] = {0, WM_CLOSE};
    for (UINT closer : closers) {
        const std::wstring host = UniqueHost(L"cancel");
        LoginDialog dialog(host, L"R");
        DialogDriver driver(L"Connect to " + host, [&](HWND window) {
            // Typing first gives the check after Join its meaning: an empty user name then shows
            // that the text was dropped, not that there was none.
            DialogDriver::SetText(window, IDC_LOGIN_USER, L"typed");
            if (closer) {
                ::PostMessageW(window, closer, 0, 0);
            } else {
                DialogDriver::Click(window, IDCANCEL);
            }
        });
        EXPECT_EQ(dialog.Show(nullptr), IDCANCEL);
        driver.Join();
        EXPECT_EQ(dialog.UserName(), L"");  // nothing is taken on cancel
    }
}

// Takes the layout, enlarges the window by 200 by 50 pixels and takes the layout again, all inside
// the callback. The comparisons wait until the dialog has closed.
TEST(LoginDialog, WidensAndMovesByTheAnchoringAndKeepsItsMinimum) {
    const std::wstring host = UniqueHost(L"size");
    LoginDialog dialog(host, L"R");
    struct Layout {
        RECT prompt, user, password, remember, ok, cancel, grip, label;
    };
    Layout before = {}, after = {};
    RECT initialWindow = {}, client = {}, widenedClient = {};
    MINMAXINFO limits = {};
    bool gripFound = false;
    auto snapshot = [](HWND window, Layout& layout) {
        layout.prompt = ClientRect(window, ::GetDlgItem(window, IDC_LOGIN_PROMPT));
        layout.user = ClientRect(window, ::GetDlgItem(window, IDC_LOGIN_USER));
        layout.password = ClientRect(window, ::GetDlgItem(window, IDC_LOGIN_PASSWORD));
        layout.remember = ClientRect(window, ::GetDlgItem(window, IDC_LOGIN_REMEMBER));
        layout.ok = ClientRect(window, ::GetDlgItem(window, IDOK));
        layout.cancel = ClientRect(window, ::GetDlgItem(window, IDCANCEL));
        layout.grip = ClientRect(window, Grip(window));
        // the first child without an id of its own is the "User name:" label
        for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
            // The id -1 of a static control can be read back as -1 or as its 16-bit form 0xFFFF,
            // so both are accepted.
            if (::GetDlgCtrlID(child) == IDC_STATIC || ::GetDlgCtrlID(child) == 0xFFFF) {
                layout.label = ClientRect(window, child);
                break;
            }
        }
    };
    DialogDriver driver(L"Connect to " + host, [&](HWND window) {
        gripFound = Grip(window) != nullptr;
        ::GetWindowRect(window, &initialWindow);
        ::GetClientRect(window, &client);
        snapshot(window, before);
        ::SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        // SetWindowPos takes the outer size, so the new size is derived from the window rectangle,
        // not from the client area.
        const int width = initialWindow.right - initialWindow.left;
        const int height = initialWindow.bottom - initialWindow.top;
        ::SetWindowPos(window, nullptr, 0, 0, width + 200, height + 50, SWP_NOMOVE | SWP_NOZORDER);
        ::GetClientRect(window, &widenedClient);
        snapshot(window, after);
        DialogDriver::Click(window, IDCANCEL);
    });
    dialog.Show(nullptr);
    driver.Join();
    ASSERT_TRUE(driver.Found());
    // The grip rectangles mean nothing if no grip was found, so the test ends here before
    // comparing them.
    ASSERT_TRUE(gripFound);

    // The minimum tracking size is an outer size as well. Being equal to the initial size, it lets
    // the user enlarge the dialog but not shrink it below its starting size.
    EXPECT_EQ(limits.ptMinTrackSize.x, initialWindow.right - initialWindow.left);
    EXPECT_EQ(limits.ptMinTrackSize.y, initialWindow.bottom - initialWindow.top);
    // the grip sits in the bottom-right corner
    EXPECT_EQ(before.grip.right, client.right);
    EXPECT_EQ(before.grip.bottom, client.bottom);

    const int dx = widenedClient.right - client.right;
    const int dy = widenedClient.bottom - client.bottom;
    // The frame keeps its thickness, so the client area must grow by exactly what was added to the
    // window. Any other growth would make the comparisons below misleading.
    ASSERT_EQ(dx, 200);
    ASSERT_EQ(dy, 50);
    auto width = [](const RECT& r) { return r.right - r.left; };
    auto height = [](const RECT& r) { return r.bottom - r.top; };
    // These controls stretch sideways only: one 100 pixels wide becomes 300 wide, with its left,
    // top and height unchanged.
    for (auto pair : {std::make_pair(before.prompt, after.prompt), std::make_pair(before.user, after.user),
                      std::make_pair(before.password, after.password), std::make_pair(before.remember, after.remember)}) {
        EXPECT_EQ(pair.second.left, pair.first.left);
        EXPECT_EQ(pair.second.top, pair.first.top);
        EXPECT_EQ(width(pair.second), width(pair.first) + dx);
        EXPECT_EQ(height(pair.second), height(pair.first));
    }
    // These follow the bottom-right corner: each moves 200 right and 50 down and keeps its size.
    for (auto pair : {std::make_pair(before.ok, after.ok), std::make_pair(before.cancel, after.cancel),
                      std::make_pair(before.grip, after.grip)}) {
        EXPECT_EQ(pair.second.left, pair.first.left + dx);
        EXPECT_EQ(pair.second.top, pair.first.top + dy);
        EXPECT_EQ(width(pair.second), width(pair.first));
        EXPECT_EQ(height(pair.second), height(pair.first));
    }
    // The label is anchored top left, so it neither moves nor widens.
    EXPECT_EQ(after.label.left, before.label.left);
    EXPECT_EQ(after.label.top, before.label.top);
    EXPECT_EQ(width(after.label), width(before.label));
}

}  // namespace
