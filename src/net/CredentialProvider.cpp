#include "net/CredentialProvider.h"

#include "net/Url.h"
#include "ui/LoginDialog.h"

namespace setup {

// After the process log (priority 101), so that it is released before it.
CredentialProvider g_processCredentials __attribute__((init_priority(102)));

CredentialProvider& ProcessCredentials() { return g_processCredentials; }

void WipeSecret(std::wstring& text) {
    if (!text.empty()) ::SecureZeroMemory(&text[0], text.size() * sizeof(wchar_t));
    text.clear();
}

CredentialProvider::~CredentialProvider() {
    WipeSecret(rememberedUserName_);
    WipeSecret(rememberedPassword_);
}

void CredentialProvider::OnConnect() {}

bool CredentialProvider::GetRemembered(std::wstring& userName, std::wstring& password) {
    if (rememberedUserName_.empty()) return false;
    userName = rememberedUserName_;
    password = rememberedPassword_;
    return true;
}

void CredentialProvider::OnCredentialsSet() {}

namespace {

// A window of another program never owns the dialog: when that program
// closes or hangs, the dialog would go or hang with it.
HWND WindowOfThisProcess(HWND window) {
    DWORD process = 0;
    if (window) ::GetWindowThreadProcessId(window, &process);
    return process == ::GetCurrentProcessId() ? window : nullptr;
}

}  // namespace

bool CredentialProvider::Ask(const std::wstring& url, const std::wstring& realm, HWND owner, std::wstring& userName,
                             std::wstring& password) {
    if (!owner) owner = ::GetActiveWindow();
    if (!owner) owner = WindowOfThisProcess(::GetForegroundWindow());
    LoginDialog dialog(HostFromUrl(url), realm);
    if (dialog.Show(owner) != IDOK) return false;
    userName = dialog.UserName();
    password = dialog.Password();
    if (dialog.Remember()) {
        WipeSecret(rememberedPassword_);
        rememberedUserName_ = dialog.UserName();
        rememberedPassword_ = dialog.Password();
    }
    return true;
}

}  // namespace setup
