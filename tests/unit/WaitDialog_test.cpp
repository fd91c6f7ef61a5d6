/*
 * Drives WaitDialogHolder through real windows and checks what Windows itself reports about them:
 * captions, styles, icons, owner and lifetime. The tests share the global UiAllowed switch, which
 * the fixture sets before and after each test, and a holder whose program path must be set first
 * because the dialog title is derived from that file. The last part hands small job objects to
 * RunWhilePumping. Those jobs send or post messages to the dialog while they run, so their
 * recorded results show whether messages were dispatched before the job ended.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <vector>

#include "TestSupport.h"
#include "support/ResourceIds.h"
#include "support/Resources.h"
#include "ui/WaitDialog.h"

using namespace setup;
using setup::test::BuildPath;

namespace {

// Without a window manager (bare Xvfb) Wine waits 2 s for the manager each
// time a managed window is hidden or destroyed. Windows of this test program
// are left unmanaged: the Win32 side behaves the same, without the wait.
// The setting is read when the program's first window is made.
struct UnmanagedWindows {
    // Runs during static initialisation, before main and so before a test can make the first
    // window.
    UnmanagedWindows() {
        HKEY key = nullptr;
        // The key is tied to the executable's name, so renaming the test program makes the setting
        // ineffective. The size 4 passed below is in bytes: "N" and its terminator, two bytes
        // each. If the key cannot be opened, the tests still run, only slower.
        if (::RegCreateKeyW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\WaitDialog_test.exe\\X11 Driver",
                            &key) == ERROR_SUCCESS) {
            ::RegSetValueExW(key, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"N"), 4);
            ::RegCloseKey(key);
        }
    }
} g_unmanagedWindows;

// The buffer starts zeroed, so a failed call gives an empty string. Text beyond 1023 characters is
// cut.
std::wstring TextOf(HWND window) {
    wchar_t buffer[1024] = {};
    ::GetWindowTextW(window, buffer, 1024);
    return buffer;
}

// The marker text keeps a missing control distinguishable from one whose text is empty.
std::wstring ItemText(HWND dialog) {
    HWND item = ::GetDlgItem(dialog, IDC_WAIT_TEXT);
    return item ? TextOf(item) : L"<no item>";
}

BOOL CALLBACK CollectDialog(HWND window, LPARAM param) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    // "#32770" is the window class the system gives to dialogs; other windows of the thread are
    // skipped.
    if (std::wstring(name) == L"#32770") reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    // Returning FALSE would stop the enumeration at this window.
    return TRUE;
}

// The dialogs this thread owns: a second Show must not add one.
std::vector<HWND> ThreadDialogs() {
    std::vector<HWND> found;
    ::EnumThreadWindows(::GetCurrentThreadId(), CollectDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

class WaitDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        UiAllowed = true;
        holder_.SetProgramPath(BuildPath(L"fixtures\\versioned.dll"));
    }
    // UiAllowed outlives the fixture, so a test that turns it off must not pass that on to later
    // tests.
    void TearDown() override { UiAllowed = true; }
    WaitDialogHolder holder_;
};

TEST_F(WaitDialogTest, ShowCreatesOneWindowWithTitleAndText) {
    holder_.Show(IDS_PREPARING);
    HWND window = holder_.Dialog().Window();
    ASSERT_TRUE(window != nullptr);
    EXPECT_TRUE(::IsWindowVisible(window));
    EXPECT_EQ(TextOf(window), L"Fixture Product Setup");
    EXPECT_EQ(ItemText(window), L"Preparing...");

    holder_.Show(IDS_SEARCHING);
    EXPECT_EQ(holder_.Dialog().Window(), window);
    EXPECT_EQ(ItemText(window), L"Searching for prerequisites...");
    EXPECT_EQ(TextOf(window), L"Fixture Product Setup");
    // Exactly one dialog, and the same handle as before: the second Show replaced the text in
    // place.
    EXPECT_EQ(ThreadDialogs(), std::vector<HWND>{window});
}

TEST_F(WaitDialogTest, TheWindowHasNoCloseBoxItsIconsAndIsCentred) {
    holder_.Show(IDS_PREPARING);
    HWND window = holder_.Dialog().Window();
    ASSERT_TRUE(window != nullptr);
    LONG style = ::GetWindowLongW(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_FALSE(style & WS_SYSMENU);
    EXPECT_TRUE(::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    EXPECT_EQ(::GetDlgItem(window, IDOK), nullptr);
    EXPECT_NE(::SendMessageW(window, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(::SendMessageW(window, WM_GETICON, ICON_SMALL, 0), 0);
    EXPECT_EQ(::GetWindow(window, GW_OWNER), nullptr);  // no active window at the time

    RECT rect;
    ASSERT_TRUE(::GetWindowRect(window, &rect));
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    // The tolerance of 1 absorbs integer halving. In a work area from 0 to 1024, a window 301 wide
    // placed at 361 ends at 662; its centre is 1023 / 2 = 511, against 512.
    EXPECT_NEAR((rect.left + rect.right) / 2, (work.left + work.right) / 2, 1);
    EXPECT_NEAR((rect.top + rect.bottom) / 2, (work.top + work.bottom) / 2, 1);
}

TEST_F(WaitDialogTest, AnActiveWindowBecomesTheOwner) {
    HWND active = ::CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 600, 400,
                                    nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(active != nullptr);
    ::SetActiveWindow(active);
    // The owner is taken from the active window, so the checks below mean nothing unless
    // activation succeeded.
    ASSERT_EQ(::GetActiveWindow(), active);
    holder_.Show(IDS_PREPARING);
    HWND window = holder_.Dialog().Window();
    ASSERT_TRUE(window != nullptr);
    EXPECT_EQ(::GetWindow(window, GW_OWNER), active);
    EXPECT_EQ(holder_.Dialog().Owner(), active);
    // The dialog goes first: destroying an owner also destroys the windows it owns, which would
    // take the dialog away behind the holder's back.
    holder_.Destroy();
    ::DestroyWindow(active);
}

TEST_F(WaitDialogTest, DestroyClosesTheWindowAndALaterShowMakesANewOne) {
    holder_.Destroy();  // nothing created yet: nothing happens
    EXPECT_FALSE(holder_.Dialog().Created());
    holder_.Show(IDS_PREPARING);
    HWND first = holder_.Dialog().Window();
    ASSERT_TRUE(first != nullptr);
    holder_.Destroy();
    EXPECT_FALSE(::IsWindow(first));
    EXPECT_FALSE(holder_.Dialog().Created());
    EXPECT_EQ(holder_.Dialog().Window(), nullptr);
    holder_.Destroy();
    holder_.Show(IDS_SEARCHING);
    // Not compared with the first handle, because Windows may reuse handle values.
    HWND second = holder_.Dialog().Window();
    ASSERT_TRUE(::IsWindow(second));
    EXPECT_EQ(ItemText(second), L"Searching for prerequisites...");
}

TEST_F(WaitDialogTest, DestroyingTheHolderClosesTheWindow) {
    HWND window = nullptr;
    {
        WaitDialogHolder holder;
        holder.SetProgramPath(BuildPath(L"fixtures\\versioned.dll"));
        holder.Show(IDS_PREPARING);
        window = holder.Dialog().Window();
        ASSERT_TRUE(::IsWindow(window));
    }
    EXPECT_FALSE(::IsWindow(window));
}

TEST_F(WaitDialogTest, SilentModeShowsNothing) {
    UiAllowed = false;
    holder_.Show(IDS_PREPARING);
    holder_.Show(IDS_SEARCHING);
    EXPECT_FALSE(holder_.Dialog().Created());
    EXPECT_EQ(holder_.Dialog().Window(), nullptr);
    EXPECT_TRUE(ThreadDialogs().empty());
    holder_.Destroy();
    EXPECT_FALSE(holder_.Dialog().Created());
}

TEST_F(WaitDialogTest, TitleIsComputedOnceUnlessForced) {
    EXPECT_EQ(holder_.GetTitle(false), L"Fixture Product Setup");
    const std::wstring plain = BuildPath(L"fixtures\\noversion.dll");
    holder_.SetProgramPath(plain);
    EXPECT_EQ(holder_.GetTitle(false), L"Fixture Product Setup");  // the resource is not read again
    EXPECT_EQ(holder_.GetTitle(true), plain + L" Setup");         // no ProductName: the full path
    holder_.SetProgramPath(BuildPath(L"fixtures\\notranslation.dll"));
    EXPECT_EQ(holder_.GetTitle(true), L"Central European Setup");
    // Show uses the title left by the last forced GetTitle, so forcing also replaces the stored
    // one.
    holder_.Show(IDS_PREPARING);
    EXPECT_EQ(TextOf(holder_.Dialog().Window()), L"Central European Setup");
}

TEST_F(WaitDialogTest, AMissingProgramFileGivesThePathAsProductName) {
    WaitDialogHolder holder;
    holder.SetProgramPath(L"C:\\no\\such\\setup.exe");
    EXPECT_EQ(holder.GetTitle(false), L"C:\\no\\such\\setup.exe Setup");
}

// A job that asks the dialog for its caption from the worker thread: the
// answer comes only when the main thread dispatches messages meanwhile.
struct AskingJob {
    HWND window;
    // Atomic because the worker thread writes these flags while the test's thread owns the object.
    std::atomic<bool> answered{false};
    std::atomic<bool> ended{false};
    // A plain string is enough: it is written before Run returns and read only after
    // RunWhilePumping has come back.
    std::wstring caption;
    int calls = 0;
    int Run() {
        ++calls;
        wchar_t buffer[256] = {};
        DWORD_PTR length = 0;
        // The time-out only keeps a broken pump from hanging the test.
        if (::SendMessageTimeoutW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buffer), SMTO_NORMAL, 20000,
                                  &length)) {
            answered = true;
            caption = buffer;
        }
        ::Sleep(300);
        // Set after the pause, so a RunWhilePumping that returned as soon as the caption was
        // answered would be caught with this still false.
        ended = true;
        return 7;
    }
};

TEST_F(WaitDialogTest, RunWhilePumpingKeepsTheWindowAnsweringUntilTheJobEnds) {
    holder_.Show(IDS_SEARCHING);
    // The atomic members make this type non-copyable, so RunWhilePumping has to work on this very
    // object.
    AskingJob job;
    job.window = holder_.Dialog().Window();
    ASSERT_TRUE(job.window != nullptr);
    holder_.RunWhilePumping(job);
    EXPECT_TRUE(job.ended);
    EXPECT_EQ(job.calls, 1);
    EXPECT_TRUE(job.answered);
    EXPECT_EQ(job.caption, L"Fixture Product Setup");
    EXPECT_TRUE(::IsWindow(job.window));
}

// Any object with an int Run() will do, a virtual one included.
class VirtualJob {
public:
    virtual ~VirtualJob() = default;
    virtual int Run() = 0;
};
class SlowJob : public VirtualJob {
public:
    int Run() override {
        ::Sleep(200);
        done = true;
        return 0;
    }
    bool done = false;
};

TEST_F(WaitDialogTest, RunWhilePumpingWithoutAWindowStillWaitsForTheJob) {
    UiAllowed = false;
    holder_.Show(IDS_SEARCHING);
    SlowJob job;
    // Passing the abstract base makes the call go through the virtual Run; such a type cannot be
    // copied or sliced.
    VirtualJob& base = job;
    holder_.RunWhilePumping(base);
    EXPECT_TRUE(job.done);
}

// A posted message reaches the window only through the pump; the job waits
// until it has taken effect, so the result does not depend on timing.
struct PostingJob {
    HWND window;
    HICON icon;
    bool seen = false;
    int Run() {
        ::PostMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        // Sent messages are handled ahead of posted ones, so the first query may still return the
        // old icon although the new one was posted earlier. Asking again gives the pump time to
        // reach it. The sleeps add up to about 2000 * 10 ms = 20 s before the job gives up with
        // seen still false.
        for (int i = 0; i < 2000 && !seen; ++i) {
            DWORD_PTR current = 0;
            ::SendMessageTimeoutW(window, WM_GETICON, ICON_SMALL, 0, SMTO_NORMAL, 20000, &current);
            seen = reinterpret_cast<HICON>(current) == icon;
            if (!seen) ::Sleep(10);
        }
        return 0;
    }
};

TEST_F(WaitDialogTest, MessagesPostedMeanwhileAreDispatched) {
    holder_.Show(IDS_SEARCHING);
    HWND window = holder_.Dialog().Window();
    ASSERT_TRUE(window != nullptr);
    PostingJob job{window, ::LoadIconW(nullptr, IDI_WARNING)};
    // If the dialog already had this icon, the job would report success without the posted message
    // ever being dispatched.
    ASSERT_NE(reinterpret_cast<HICON>(::SendMessageW(window, WM_GETICON, ICON_SMALL, 0)), job.icon);
    holder_.RunWhilePumping(job);
    EXPECT_TRUE(job.seen);
    EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(window, WM_GETICON, ICON_SMALL, 0)), job.icon);
}

}  // namespace
