#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "DialogDriver.h"
#include "TestSupport.h"
#include "net/CredentialProvider.h"
#include "support/ResourceIds.h"
#include "ui/LoginDialog.h"

using namespace setup;
using setup::test::DialogDriver;

namespace {

// The program's own prompt, as the entry function hands it to the process's provider.
LoginDialogPrompt loginDialog;

std::wstring UniqueHost(const wchar_t* name) {
    return std::wstring(name) + L"-" + std::to_wstring(::GetCurrentProcessId()) + L".test";
}

// Answers the login dialog for host: types user and password, ticks or not,
// presses OK (or Cancel when ok is false).
struct Answer {
    std::wstring user, password;
    bool remember = false;
    bool ok = true;
};

bool AskWith(CredentialProvider& provider, const std::wstring& host, const Answer& answer, std::wstring& user,
             std::wstring& password, std::wstring* caption = nullptr) {
    DialogDriver driver(L"Connect to " + host, [&](HWND window) {
        if (caption) *caption = DialogDriver::Text(window);
        DialogDriver::SetText(window, IDC_LOGIN_USER, answer.user);
        DialogDriver::SetText(window, IDC_LOGIN_PASSWORD, answer.password);
        DialogDriver::Check(window, IDC_LOGIN_REMEMBER, answer.remember);
        DialogDriver::Click(window, answer.ok ? IDOK : IDCANCEL);
    });
    const bool result = provider.Ask(L"http://" + host + L":8080/file.exe", L"Realm", nullptr, user, password);
    driver.Join();
    EXPECT_TRUE(driver.Found());
    return result;
}

TEST(CredentialProvider, NothingRememberedAtStart) {
    CredentialProvider provider;
    std::wstring user = L"u", password = L"p";
    EXPECT_FALSE(provider.GetRemembered(user, password));
    EXPECT_EQ(user, L"u");
    EXPECT_EQ(password, L"p");
}

TEST(CredentialProvider, RememberedOnlyWhenTicked) {
    CredentialProvider provider(&loginDialog);
    const std::wstring host = UniqueHost(L"tick");
    std::wstring user, password;

    ASSERT_TRUE(AskWith(provider, host, {L"once", L"pw1", false}, user, password));
    EXPECT_EQ(user, L"once");
    EXPECT_EQ(password, L"pw1");
    std::wstring r1 = L"-", r2 = L"-";
    EXPECT_FALSE(provider.GetRemembered(r1, r2));  // the next demand asks again

    ASSERT_TRUE(AskWith(provider, host, {L"alice", L"pw2", true}, user, password));
    ASSERT_TRUE(provider.GetRemembered(r1, r2));
    EXPECT_EQ(r1, L"alice");
    EXPECT_EQ(r2, L"pw2");

    // A later ticked answer replaces it; an unticked one leaves it.
    ASSERT_TRUE(AskWith(provider, host, {L"bob", L"pw3", true}, user, password));
    ASSERT_TRUE(AskWith(provider, host, {L"carol", L"pw4", false}, user, password));
    ASSERT_TRUE(provider.GetRemembered(r1, r2));
    EXPECT_EQ(r1, L"bob");
    EXPECT_EQ(r2, L"pw3");
}

TEST(CredentialProvider, EmptyUserNameCountsAsNothingRemembered) {
    CredentialProvider provider(&loginDialog);
    std::wstring user = L"x", password = L"y";
    ASSERT_TRUE(AskWith(provider, UniqueHost(L"empty"), {L"", L"only-a-password", true}, user, password));
    EXPECT_EQ(user, L"");
    EXPECT_EQ(password, L"only-a-password");
    std::wstring r1 = L"-", r2 = L"-";
    EXPECT_FALSE(provider.GetRemembered(r1, r2));
    EXPECT_EQ(r1, L"-");
}

TEST(CredentialProvider, CancelAnswersFalseAndLeavesTheOutputs) {
    CredentialProvider provider(&loginDialog);
    std::wstring user = L"keep", password = L"keep-pw";
    EXPECT_FALSE(AskWith(provider, UniqueHost(L"cancel"), {L"typed", L"typed-pw", true, false}, user, password));
    EXPECT_EQ(user, L"keep");
    EXPECT_EQ(password, L"keep-pw");
    std::wstring r1, r2;
    EXPECT_FALSE(provider.GetRemembered(r1, r2));
}

TEST(CredentialProvider, UnparsableUrlGivesAnEmptyHost) {
    CredentialProvider provider(&loginDialog);
    std::wstring user, password, caption;
    // No other test shows a dialog titled exactly "Connect to ".
    DialogDriver driver(L"Connect to ", [&](HWND window) {
        caption = DialogDriver::Text(window);
        DialogDriver::Click(window, IDOK);
    });
    EXPECT_TRUE(provider.Ask(L"not a url", L"R", nullptr, user, password));
    driver.Join();
    EXPECT_EQ(caption, L"Connect to ");
}

// Asks from another thread (which has no active window of its own) while
// `window` is in the foreground, and gives the owner the dialog had.
HWND OwnerWhileInTheForeground(HWND window, const std::wstring& host) {
    ::SetForegroundWindow(window);
    HWND owner = nullptr;
    CredentialProvider provider(&loginDialog);
    DialogDriver driver(L"Connect to " + host, [&](HWND dialog) {
        owner = ::GetWindow(dialog, GW_OWNER);
        DialogDriver::Click(dialog, IDCANCEL);
    });
    std::atomic<bool> answered{false};
    std::thread asker([&] {
        std::wstring user, password;
        provider.Ask(L"http://" + host + L"/x", L"R", nullptr, user, password);
        answered = true;
    });
    // The dialog's owner is this thread's window: the messages it sends to
    // its owner are handled here while the other thread asks.
    const DWORD start = ::GetTickCount();
    while (!answered && ::GetTickCount() - start < 30000) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    EXPECT_TRUE(answered.load());
    asker.join();
    driver.Join();
    return owner;
}

TEST(CredentialProvider, TheForegroundWindowOfThisProcessOwnsTheDialog) {
    HWND window = ::CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                                    nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(window);
    // Other programs on the same display (the tests run side by side) can
    // take the foreground between SetForegroundWindow and the question; the
    // dialog then has no owner, never another program's window. So the
    // question is asked again a few times, and must once have this owner.
    bool owned = false;
    for (int attempt = 0; attempt < 5 && !owned && !HasFatalFailure(); ++attempt) {
        HWND owner = OwnerWhileInTheForeground(window, UniqueHost(L"owner"));
        EXPECT_TRUE(owner == window || owner == nullptr) << owner;
        owned = owner == window;
    }
    ::DestroyWindow(window);
    EXPECT_TRUE(owned);
}

TEST(CredentialProvider, WithoutAPromptNobodyIsAsked) {
    CredentialProvider provider;
    std::wstring user = L"keep", password = L"keep-pw";
    EXPECT_FALSE(provider.Ask(L"http://" + UniqueHost(L"none") + L"/x", L"R", nullptr, user, password));
    EXPECT_EQ(user, L"keep");
    EXPECT_EQ(password, L"keep-pw");
    std::wstring r1, r2;
    EXPECT_FALSE(provider.GetRemembered(r1, r2));
}

TEST(CredentialProvider, ProcessWideInstance) {
    EXPECT_EQ(&ProcessCredentials(), &ProcessCredentials());
    std::wstring user, password;
    EXPECT_FALSE(ProcessCredentials().GetRemembered(user, password));
}

TEST(WipeSecret, ClearsTheText) {
    std::wstring secret = L"hunter2";
    WipeSecret(secret);
    EXPECT_TRUE(secret.empty());
    std::wstring empty;
    WipeSecret(empty);
    EXPECT_TRUE(empty.empty());
}

}  // namespace
