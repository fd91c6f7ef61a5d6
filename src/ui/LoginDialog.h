// The modal, resizable login dialog (template 225): user name, password and
// "Remember my credentials" for a host and realm; and the credential prompt
// that shows it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "net/CredentialProvider.h"
#include "ui/DialogWindow.h"

namespace setup {

class LoginDialog : public DialogWindow {
public:
    LoginDialog(const std::wstring& host, const std::wstring& realm);
    ~LoginDialog() override;

    // Shows the dialog modally: 1 (OK), 2 (Cancel, Escape, close box) or -1
    // when it could not be created.
    INT_PTR Show(HWND owner);

    const std::wstring& UserName() const { return userName_; }
    const std::wstring& Password() const { return password_; }
    bool Remember() const { return remember_; }

protected:
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    // A control that keeps its distances to the edges as the dialog resizes.
    struct Anchor {
        HWND control;
        RECT initial;     // client coordinates at initialisation
        bool widen;       // keeps its distance to the right edge by widening
        bool followRight; // moves with the right edge
        bool followBottom;
    };

    void Initialize();
    void MakeResizable();
    void LayOut(int clientWidth, int clientHeight);
    std::wstring ControlText(int id) const;

    std::vector<Anchor> anchors_;
    HWND grip_ = nullptr;
    SIZE initialClient_ = {0, 0};
    SIZE minimumSize_ = {0, 0};
    std::wstring userName_;
    std::wstring password_;
    bool remember_ = false;
    std::wstring host_;
    std::wstring realm_;
};

// The program's credential prompt: the login dialog for host and realm.
class LoginDialogPrompt : public CredentialPrompt {
public:
    bool Ask(const std::wstring& host, const std::wstring& realm, HWND owner, std::wstring& userName,
             std::wstring& password, bool& remember) override;
};

}  // namespace setup
