#include "net/CredentialProvider.h"

#include "net/Url.h"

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
    if (!prompt_) return false;
    if (!owner) owner = ::GetActiveWindow();
    if (!owner) owner = WindowOfThisProcess(::GetForegroundWindow());
    std::wstring typedUserName, typedPassword;
    bool remember = false;
    if (!prompt_->Ask(HostFromUrl(url), realm, owner, typedUserName, typedPassword, remember)) return false;
    userName = typedUserName;
    password = typedPassword;
    if (remember) {
        WipeSecret(rememberedPassword_);
        rememberedUserName_ = typedUserName;
        rememberedPassword_ = typedPassword;
    }
    WipeSecret(typedPassword);
    return true;
}

}  // namespace setup
