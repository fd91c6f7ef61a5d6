#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <thread>

#include "support/ComAndControls.h"

using namespace setup;

namespace {

// Whether the calling thread has COM, without changing that.
bool HasCom() {
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    return ::CoGetApartmentType(&type, &qualifier) == S_OK;
}

// Each case runs on a thread of its own, whose COM nothing else touched.
// (Whether the common controls are registered cannot be told apart under
// Wine: looking up or creating a progress bar loads comctl32 by itself.)
template <typename F>
void OnFreshThread(F body) {
    std::thread thread(body);
    thread.join();
}

TEST(ComAndControls, StartsComOnTheMainThreadAtFirstNeedOnceAndEndsItWithItself) {
    OnFreshThread([] {
        {
            ComAndControls mainThread;
            EXPECT_FALSE(HasCom());  // nothing is started with the process
            StartComAndControls();
            EXPECT_TRUE(HasCom());
            StartComAndControls();  // no second initialisation to balance
        }
        EXPECT_FALSE(HasCom());
    });
}

TEST(ComAndControls, NeverEndsComThatTheMainThreadAlreadyHad) {
    OnFreshThread([] {
        ASSERT_EQ(::CoInitialize(nullptr), S_OK);
        {
            ComAndControls mainThread;
            StartComAndControls();  // S_FALSE: COM was there
        }
        EXPECT_TRUE(HasCom());
        // Only S_OK is uninitialised: the reference that S_FALSE took stays
        // past its owner's own CoUninitialize.
        ::CoUninitialize();
        EXPECT_TRUE(HasCom());
        ::CoUninitialize();
    });
}

TEST(ComAndControls, StartsNoComOnAnyOtherThread) {
    OnFreshThread([] {
        ComAndControls mainThread;
        OnFreshThread([] {
            StartComAndControls();
            EXPECT_FALSE(HasCom());
        });
        EXPECT_FALSE(HasCom());  // the main thread gets COM on its own first need
    });
    // Without a main thread (a test program, a driver) no thread gets COM.
    OnFreshThread([] {
        StartComAndControls();
        EXPECT_FALSE(HasCom());
    });
}

}  // namespace
