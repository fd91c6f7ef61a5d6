// User names and passwords for servers and proxies that demand a login: the
// pair remembered earlier in this process, or the user's answer in the login
// dialog. A remembered pair lives in memory only; it is never written to
// disk, the registry or the log.
#pragma once

#include <windows.h>

#include <string>

namespace setup {

// Whom the provider asks when nothing is remembered: the program's login
// dialog, which lives with the other dialogs and is handed to the process's
// provider when the program starts.
class CredentialPrompt {
public:
    virtual ~CredentialPrompt() = default;
    // Asks the user for a user name and password for host and realm, in a
    // modal window owned by owner (may be none). True on OK, with the typed
    // pair and whether the user asked to remember it; false, outputs
    // untouched, otherwise.
    virtual bool Ask(const std::wstring& host, const std::wstring& realm, HWND owner, std::wstring& userName,
                     std::wstring& password, bool& remember) = 0;
};

class CredentialProvider {
public:
    // prompt is not owned and must outlive its use; without one, nobody is
    // asked and Ask answers false.
    explicit CredentialProvider(CredentialPrompt* prompt = nullptr) : prompt_(prompt) {}
    virtual ~CredentialProvider();
    CredentialProvider(const CredentialProvider&) = delete;
    CredentialProvider& operator=(const CredentialProvider&) = delete;

    // Before each series of connection attempts of a download.
    virtual void OnConnect();
    // The remembered pair; false, outputs untouched, when the remembered user
    // name is empty.
    virtual bool GetRemembered(std::wstring& userName, std::wstring& password);
    // After a download has put a pair on a request.
    virtual void OnCredentialsSet();
    // Asks the prompt for url's host and realm, owned by owner (else the
    // thread's active window, else the foreground window when it is one of
    // this process).
    // True with the typed pair on OK (remembered too when the user ticked
    // "Remember my credentials"); false, outputs untouched, otherwise.
    virtual bool Ask(const std::wstring& url, const std::wstring& realm, HWND owner, std::wstring& userName,
                     std::wstring& password);

    // Set on the main thread before any download starts.
    void SetPrompt(CredentialPrompt* prompt) { prompt_ = prompt; }

private:
    CredentialPrompt* prompt_;
    std::wstring rememberedUserName_;
    std::wstring rememberedPassword_;
};

// The process's provider, built right after the process log and released
// right before it.
CredentialProvider& ProcessCredentials();

// Overwrites the characters of a secret before the text is emptied, so that
// it does not linger in freed memory.
void WipeSecret(std::wstring& text);

}  // namespace setup
