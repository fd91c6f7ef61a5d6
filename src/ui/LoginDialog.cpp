/*
 * Asks for a user name and password in a modal dialog and hands them back when the user presses
 * OK. WM_INITDIALOG fills in the texts and records where the controls start; WM_SIZE then places
 * them from those records, and WM_GETMINMAXINFO stops the window from shrinking below its first
 * size. OK copies the controls into the members before the dialog ends, because the controls go
 * away with the window. Ask runs the whole sequence and copies the results to its caller.
 */
#include "ui/LoginDialog.h"

#include "net/CredentialProvider.h"
#include "support/ResourceIds.h"
#include "support/Resources.h"
#include "support/Text.h"

namespace setup {

LoginDialog::LoginDialog(const std::wstring& host, const std::wstring& realm) : host_(host), realm_(realm) {}

// Ask copies the password out before its local dialog gets here, so the caller's string keeps its
// text.
LoginDialog::~LoginDialog() { WipeSecret(password_); }

INT_PTR LoginDialog::Show(HWND owner) { return RunModalDialog(IDD_LOGIN, owner); }

std::wstring LoginDialog::ControlText(int id) const {
    HWND control = ::GetDlgItem(Window(), id);
    // A control that does not exist counts as length 0 and reads as an empty string, just like an
    // empty one.
    const int length = control ? ::GetWindowTextLengthW(control) : 0;
    if (length <= 0) return std::wstring();
    // The extra element is for the terminator that GetWindowTextW writes. Six characters need a
    // buffer of 7; the call returns 6, and the resize drops the terminator again.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(control, &text[0], length + 1);
    // The length asked for beforehand may be larger than the text really is, so the count actually
    // copied decides.
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return text;
}

void LoginDialog::Initialize() {
    ::SetWindowTextW(Window(), FormatTemplate(LoadResourceText(IDS_LOGIN_CAPTION), {host_}).c_str());
    ::SetDlgItemTextW(Window(), IDC_LOGIN_PROMPT,
                      FormatTemplate(LoadResourceText(IDS_LOGIN_PROMPT), {host_, realm_}).c_str());
    CenterWindow(Window());
    MakeResizable();
    // The dialog answers 0 to WM_INITDIALOG, so it places the focus itself.
    ::SetFocus(::GetDlgItem(Window(), IDC_LOGIN_USER));
}

// Until this has run, anchors_ is empty and minimumSize_ is zero, which LayOut and
// WM_GETMINMAXINFO take to mean that there is nothing to apply yet.
void LoginDialog::MakeResizable() {
    HWND window = Window();
    ::SetWindowLongPtrW(window, GWL_STYLE, ::GetWindowLongPtrW(window, GWL_STYLE) | WS_CLIPCHILDREN);

    RECT client;
    ::GetClientRect(window, &client);
    // A client rectangle starts at 0,0, so right and bottom are its width and height.
    initialClient_ = {client.right, client.bottom};
    RECT frame;
    ::GetWindowRect(window, &frame);
    // The minimum is the whole window with its frame, because ptMinTrackSize is measured that way;
    // LayOut works with client sizes instead.
    minimumSize_ = {frame.right - frame.left, frame.bottom - frame.top};

    const int gripWidth = ::GetSystemMetrics(SM_CXVSCROLL);
    const int gripHeight = ::GetSystemMetrics(SM_CYHSCROLL);
    // The size box sits in the bottom right corner: with a client area of 300 by 200 and a grip of
    // 17 by 17 it starts at 283,183. As a child window it is destroyed along with the dialog.
    grip_ = ::CreateWindowExW(0, L"SCROLLBAR", nullptr,
                              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SBS_SIZEBOX | SBS_SIZEBOXBOTTOMRIGHTALIGN,
                              client.right - gripWidth, client.bottom - gripHeight, gripWidth, gripHeight, window,
                              nullptr, ::GetModuleHandleW(nullptr), nullptr);

    struct Rule {
        int id;
        bool widen, followRight, followBottom;
    };
    // The prompt, fields and check box take up extra width, while the buttons keep to the bottom
    // right corner. Extra height therefore opens up above the buttons.
    static const Rule kRules[] = {
        {IDC_LOGIN_PROMPT, true, false, false},   {IDC_LOGIN_USER, true, false, false},
        {IDC_LOGIN_PASSWORD, true, false, false}, {IDC_LOGIN_REMEMBER, true, false, false},
        {IDOK, false, true, true},                {IDCANCEL, false, true, true},
    };
    // Window rectangles come in screen coordinates, but a child is positioned in its parent's
    // client coordinates, so both corners are converted before they are stored.
    auto add = [&](HWND control, bool widen, bool followRight, bool followBottom) {
        if (!control) return;
        RECT rect;
        ::GetWindowRect(control, &rect);
        ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
        anchors_.push_back({control, rect, widen, followRight, followBottom});
    };
    for (const Rule& rule : kRules) add(::GetDlgItem(window, rule.id), rule.widen, rule.followRight, rule.followBottom);
    add(grip_, false, true, true);
}

// Places controls from their initial rectangles, not their current ones, so repeated resizing adds
// up no error. If the client area grows from 300x200 to 340x230, dx is 40 and dy is 30: a button
// at 200,170 moves to 240,200, and a field 180 wide becomes 220.
void LoginDialog::LayOut(int clientWidth, int clientHeight) {
    if (anchors_.empty()) return;
    const int dx = clientWidth - initialClient_.cx;
    const int dy = clientHeight - initialClient_.cy;
    HDWP batch = ::BeginDeferWindowPos(static_cast<int>(anchors_.size()));
    for (const Anchor& anchor : anchors_) {
        int left = anchor.initial.left, top = anchor.initial.top;
        int width = anchor.initial.right - anchor.initial.left;
        const int height = anchor.initial.bottom - anchor.initial.top;
        if (anchor.widen) width += dx;
        if (anchor.followRight) left += dx;
        if (anchor.followBottom) top += dy;
        if (batch) {
            // The returned handle may differ from the one passed in, so it has to replace it for
            // the next call.
            batch = ::DeferWindowPos(batch, anchor.control, nullptr, left, top, width, height,
                                     SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            ::SetWindowPos(anchor.control, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    if (batch) ::EndDeferWindowPos(batch);
    // A widened static keeps its old wrapped lines unless it is painted anew.
    ::RedrawWindow(Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

bool LoginDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    result = 0;
    switch (message) {
    case WM_INITDIALOG:
        Initialize();
        return true;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            userName_ = ControlText(IDC_LOGIN_USER);
            // The wipe must come before the assignment, which may release the old buffer with the
            // previous password still in it.
            WipeSecret(password_);
            password_ = ControlText(IDC_LOGIN_PASSWORD);
            remember_ = ::IsDlgButtonChecked(Window(), IDC_LOGIN_REMEMBER) == BST_CHECKED;
            ::EndDialog(Window(), IDOK);
            return true;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            ::EndDialog(Window(), IDCANCEL);
            return true;
        }
        return false;
    case WM_SIZE:
        // A minimised window reports an empty client area, which would give the controls
        // meaningless positions and widths.
        if (wParam != SIZE_MINIMIZED) LayOut(LOWORD(lParam), HIWORD(lParam));
        return true;
    case WM_GETMINMAXINFO:
        // Sent before initialisation too; the minimum is known only after it.
        if (minimumSize_.cx > 0) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMinTrackSize.x = minimumSize_.cx;
            info->ptMinTrackSize.y = minimumSize_.cy;
        }
        return true;
    default:
        return false;
    }
}

bool LoginDialogPrompt::Ask(const std::wstring& host, const std::wstring& realm, HWND owner, std::wstring& userName,
                            std::wstring& password, bool& remember) {
    LoginDialog dialog(host, realm);
    // Cancel and a dialog that could not be created (-1) both end here, with the output arguments
    // unchanged.
    if (dialog.Show(owner) != IDOK) return false;
    // The accessors return references into the local dialog, so the values are copied while it
    // still exists.
    userName = dialog.UserName();
    password = dialog.Password();
    remember = dialog.Remember();
    return true;
}

}  // namespace setup
