/*
 * Checks when the handle owner closes what it holds, by asking the system about the raw handle
 * values afterwards.
 */
#include <gtest/gtest.h>

#include "support/Handles.h"

using namespace setup;

namespace {

// The query fails for a closed handle, which is what makes it a test for openness.
bool IsOpen(HANDLE handle) {
    DWORD flags = 0;
    return ::GetHandleInformation(handle, &flags) != FALSE;
}

TEST(UniqueHandle, ResetClosesTheOldHandleOnlyWhenItChanges) {
    UniqueHandle holder(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE first = holder.Get();
    holder.Reset(first);
    EXPECT_EQ(holder.Get(), first);
    EXPECT_TRUE(IsOpen(first));  // storing the handle held already closes nothing
    // Created while the first is still open, so the two values differ; a handle created after the
    // close could reuse the old value and make it look open.
    HANDLE second = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    holder.Reset(second);
    EXPECT_EQ(holder.Get(), second);
    EXPECT_FALSE(IsOpen(first));
    holder.Reset();
    EXPECT_FALSE(IsOpen(second));
    EXPECT_FALSE(holder.Valid());
}

}  // namespace
