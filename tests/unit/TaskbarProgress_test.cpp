/*
 * Tries taskbar progress on real windows, and checks which top window is found for a nested one.
 */
#include <gtest/gtest.h>

#include "ui/TaskbarProgress.h"

using namespace setup;

namespace {

TEST(TaskbarProgress, ReportsOnTheTaskbarButtonOfItsOwner) {
    // Declared first so that it is destroyed last: COM has to stay initialised for as long as the
    // progress object exists.
    ComInitialization com;
    HWND window = ::CreateWindowExW(WS_EX_APPWINDOW, L"STATIC", L"taskbar", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                    nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    {
        // The inner block releases this object while its window still exists.
        TaskbarProgress progress;
        // Windows 7 is what the test prefix reports: the object must be there.
        ASSERT_TRUE(progress.HasTaskbarList());
        progress.SetOwner(window);
        progress.SetTotal(5);
        EXPECT_TRUE(progress.SetTaskbarValue(2));
        EXPECT_TRUE(progress.SetTaskbarState(TBPF_NOPROGRESS));
    }
    ::DestroyWindow(window);
}

TEST(TaskbarOwnerOf, FollowsParentsThenOwners) {
    // Destroying this window at the end takes the other two with it, as Windows destroys owned and
    // child windows along with it.
    HWND top = ::CreateWindowExW(0, L"STATIC", L"top", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND owned = ::CreateWindowExW(0, L"STATIC", L"owned", WS_POPUP, 0, 0, 10, 10, top, nullptr, nullptr, nullptr);
    HWND child = ::CreateWindowExW(0, L"STATIC", L"child", WS_CHILD, 0, 0, 5, 5, owned, nullptr, nullptr, nullptr);
    ASSERT_TRUE(top && owned && child);
    // Takes two steps: from the child to its parent, then from that window to its owner.
    EXPECT_EQ(TaskbarOwnerOf(child), top);
    EXPECT_EQ(TaskbarOwnerOf(owned), top);
    EXPECT_EQ(TaskbarOwnerOf(top), top);
    ::DestroyWindow(top);
}

}  // namespace
