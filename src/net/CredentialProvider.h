// User names and passwords for servers and proxies that demand a login: the
// pair remembered earlier in this process, or the user's answer in the login
// dialog. A remembered pair lives in memory only; it is never written to
// disk, the registry or the log.
#pragma once

#include <windows.h>

#include <string>

namespace setup {

class CredentialProvider {
public:
    CredentialProvider() = default;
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
    // Asks the user in the modal login dialog for url's host and realm, owned
    // by owner (else the thread's active window, else the foreground window
    // when it is one of this process).
    // True with the typed pair on OK (remembered too when the user ticked
    // "Remember my credentials"); false, outputs untouched, otherwise.
    virtual bool Ask(const std::wstring& url, const std::wstring& realm, HWND owner, std::wstring& userName,
                     std::wstring& password);

private:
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
