/*
 * Compares the program's resources with the values the code relies on: the string table, the
 * product name, three dialog templates and the window icon. Strings are checked twice against one
 * table, through LoadResourceText and in the built setup.exe. Dialogs are not opened: LoadTemplate
 * finds the template in the running test program, Reader walks its bytes field by field, and
 * ExpectItem compares each control with its expected id, class, text, place and styles.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <vector>

#include "TestSupport.h"
#include "support/Handles.h"
#include "support/ResourceIds.h"
#include "support/Resources.h"

using namespace setup;

namespace {

struct StringCase {
    unsigned id;
    const wchar_t* text;
};

// Shared by both string tests, so a changed text or id is edited here once. The %s places must
// stay, in number and order, in step with the code that formats them.
const StringCase kStrings[] = {
    {153, L"Installing %s"},
    {161, L"%s Setup"},
    {198, L"Opening site of %s"},
    {199, L"Downloading %s"},
    {216, L"You must reboot your computer in order to continue the installation. Press Yes to restart now or press "
          L"No to abort the installation and manually restart later."},
    {217, L"Confirmation"},
    {220, L"Preparing..."},
    {223, L"Searching for prerequisites..."},
    {227, L"%s cannot be installed on systems without %s 2003 or higher."},
    {228, L"%s cannot be installed on systems without %s 2007 or higher."},
    {244, L"%s cannot be installed on systems without %s 2010 or higher."},
    {245, L"Connect to %s"},
    {246, L"The server %s at %s requires a username and password. Please enter them below."},
    {267, L"%s cannot be installed on systems without %s 2013 or higher."},
};

TEST(LoadResourceText, EveryStringOfTheTable) {
    for (const StringCase& c : kStrings) EXPECT_EQ(LoadResourceText(c.id), c.text) << c.id;
    // An id outside the table gives an empty text, not an error.
    EXPECT_EQ(LoadResourceText(9999), L"");
}

// The built setup.exe carries the same table and its product name.
TEST(SetupExeResources, StringsAndProductName) {
    // Loaded as data, the exe is mapped for its resources only and none of its code runs.
    UniqueLibrary module(::LoadLibraryExW(setup::test::SetupExePath().c_str(), nullptr,
                                          LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_TRUE(module);
    for (const StringCase& c : kStrings) {
        wchar_t buffer[1300] = {};
        int length = ::LoadStringW(module.Get(), c.id, buffer, 1300);
        // LoadStringW returns 0 for a missing id; the empty string built from that then fails the
        // comparison and names the id.
        EXPECT_EQ(std::wstring(buffer, length > 0 ? length : 0), c.text) << c.id;
    }
    std::wstring path = setup::test::SetupExePath();
    DWORD handle = 0;
    DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    // VerQueryValueW returns a pointer into this block instead of a copy, so the block must
    // outlive name.
    std::vector<BYTE> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    wchar_t* name = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\ProductName",
                                 reinterpret_cast<void**>(&name), &length));
    EXPECT_EQ(std::wstring(name), L"Tarnwick");
}

// --- dialog templates, read from the resource as the dialog manager reads them ---

struct Item {
    int id;
    std::wstring className;  // predefined ordinals turned into their names
    std::wstring text;
    short x, y, cx, cy;
    // Holds the style as stored in the template, before a running dialog could alter it.
    DWORD style;
};

// Keeps only the header fields the tests compare; LoadTemplate reads the others just to move past
// them.
struct Template {
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::wstring title, font;
    WORD pointSize = 0;
    std::vector<Item> items;
};

// A cursor over the raw template. Each read moves it on by the size of the field, so fields must
// be read in their stored order, including those nobody needs. It knows no length, so the caller
// has to stop at the control count.
class Reader {
public:
    explicit Reader(const BYTE* data) : p_(data) {}
    // memcpy is used because a field may lie at an address that is not aligned for its type.
    WORD Word() { WORD v; memcpy(&v, p_, 2); p_ += 2; return v; }
    DWORD Dword() { DWORD v; memcpy(&v, p_, 4); p_ += 4; return v; }
    short Short() { return static_cast<short>(Word()); }
    // Reads a field that takes one of three forms: a single 0 word for nothing, 0xFFFF followed by
    // an ordinal, or a zero-terminated string whose first character is the word already read. The
    // words FFFF 0080 thus use four bytes and give "Button".
    std::wstring SzOrOrd() {
        WORD first = Word();
        if (first == 0) return L"";
        if (first == 0xFFFF) {
            switch (WORD ord = Word()) {
                case 0x80: return L"Button";
                case 0x81: return L"Edit";
                case 0x82: return L"Static";
                case 0x84: return L"ScrollBar";
                default: return L"#" + std::to_wstring(ord);
            }
        }
        std::wstring s(1, static_cast<wchar_t>(first));
        // The loop also consumes the terminating zero, which leaves the cursor on the next field.
        for (WORD c = Word(); c; c = Word()) s += static_cast<wchar_t>(c);
        return s;
    }
    // Counts from the start of the template: offset 26 moves to 28, and 28 stays.
    void Align4(const BYTE* base) { while ((p_ - base) % 4) ++p_; }
    void Skip(size_t n) { p_ += n; }

private:
    const BYTE* p_;
};

// Reads the header first and then as many controls as it announces. One field skipped or read at
// the wrong width would shift everything after it.
Template LoadTemplate(int id) {
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG);
    EXPECT_NE(resource, nullptr);
    const BYTE* base = static_cast<const BYTE*>(::LockResource(::LoadResource(module, resource)));
    Reader r(base);
    Template t;
    EXPECT_EQ(r.Word(), 1);       // DLGTEMPLATEEX
    EXPECT_EQ(r.Word(), 0xFFFF);
    r.Dword();                    // help id
    t.exStyle = r.Dword();
    t.style = r.Dword();
    WORD count = r.Word();
    t.x = r.Short(); t.y = r.Short(); t.cx = r.Short(); t.cy = r.Short();
    r.SzOrOrd();                  // menu
    r.SzOrOrd();                  // class
    t.title = r.SzOrOrd();
    // The font fields exist only when this style bit is set. Reading them without it would swallow
    // the start of the first control.
    if (t.style & DS_SETFONT) {
        t.pointSize = r.Word();
        r.Word();                 // weight
        r.Skip(2);                // italic, charset
        t.font = r.SzOrOrd();
    }
    for (WORD i = 0; i < count; ++i) {
        // Controls start on a DWORD boundary, while the strings and creation data before them can
        // end on any word or byte.
        r.Align4(base);
        Item item;
        r.Dword();                // help id
        r.Dword();                // ex style
        item.style = r.Dword();
        item.x = r.Short(); item.y = r.Short(); item.cx = r.Short(); item.cy = r.Short();
        // The extended template stores ids as 32 bits, so the labels' 0xFFFFFFFF comes back as -1.
        item.id = static_cast<int>(r.Dword());
        item.className = r.SzOrOrd();
        item.text = r.SzOrOrd();
        // The inner call reads the byte count of the creation data and steps past that word; the
        // outer call then skips the data itself.
        r.Skip(r.Word());
        t.items.push_back(item);
    }
    return t;
}

// Place and size are in dialog units and must match exactly. The style is only a minimum: further
// bits in the template are accepted, and a style of zero such as SS_LEFT demands nothing.
void ExpectItem(const Item& item, int id, const wchar_t* cls, const wchar_t* text, short x, short y, short cx, short cy,
                DWORD style) {
    // Adds the control's id to failures reported below, which would otherwise all point at the
    // same helper lines.
    SCOPED_TRACE(id);
    EXPECT_EQ(item.id, id);
    // The dialog manager compares class names without regard to case.
    EXPECT_EQ(_wcsicmp(item.className.c_str(), cls), 0) << setup::test::Narrow(item.className);
    EXPECT_EQ(item.text, text);
    EXPECT_EQ(item.x, x);
    EXPECT_EQ(item.y, y);
    EXPECT_EQ(item.cx, cx);
    EXPECT_EQ(item.cy, cy);
    EXPECT_EQ(item.style & style, style);
}

TEST(DialogTemplates, WaitDialog201) {
    Template t = LoadTemplate(201);
    EXPECT_EQ(t.cx, 190);
    EXPECT_EQ(t.cy, 49);
    EXPECT_EQ(t.title, L"Setup");
    EXPECT_EQ(t.font, L"MS Shell Dlg");
    EXPECT_EQ(t.pointSize, 8);
    const DWORD required = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_CENTER;
    EXPECT_EQ(t.style & required, required);
    EXPECT_EQ(t.style & WS_SYSMENU, 0u);  // no close box
    EXPECT_EQ(t.exStyle & WS_EX_APPWINDOW, static_cast<DWORD>(WS_EX_APPWINDOW));
    // An ASSERT and not an EXPECT, because the next line indexes the vector.
    ASSERT_EQ(t.items.size(), 1u);
    ExpectItem(t.items[0], 1001, L"Static", L"Preparing...", 13, 20, 163, 8, SS_LEFT);
}

TEST(DialogTemplates, ProgressDialog216) {
    Template t = LoadTemplate(216);
    EXPECT_EQ(t.cx, 278);
    EXPECT_EQ(t.cy, 51);
    EXPECT_EQ(t.title, L"");
    EXPECT_EQ(t.font, L"MS Shell Dlg");
    const DWORD required = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    EXPECT_EQ(t.style & required, required);
    EXPECT_EQ(t.style & DS_CENTER, 0u);  // centred at run time
    ASSERT_EQ(t.items.size(), 3u);
    ExpectItem(t.items[0], 1034, L"Static", L"", 7, 20, 256, 8, SS_PATHELLIPSIS);
    // The progress bar has no predefined ordinal, so its class is stored by name and arrives
    // through the string branch of SzOrOrd.
    ExpectItem(t.items[1], 1035, PROGRESS_CLASSW, L"", 7, 31, 205, 13, WS_BORDER);
    ExpectItem(t.items[2], IDCANCEL, L"Button", L"Cancel", 221, 30, 50, 14, WS_TABSTOP);
    EXPECT_EQ(t.items[2].style & BS_DEFPUSHBUTTON, 0u);  // Enter does nothing
}

TEST(DialogTemplates, LoginDialog225) {
    Template t = LoadTemplate(225);
    EXPECT_EQ(t.cx, 259);
    EXPECT_EQ(t.cy, 114);
    const DWORD required = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
    EXPECT_EQ(t.style & required, required);
    ASSERT_EQ(t.items.size(), 8u);
    ExpectItem(t.items[0], 1067, L"Static", L"Static", 15, 7, 225, 23, SS_LEFT);
    // Labels that the program does not address carry the id -1, so several controls may share it.
    ExpectItem(t.items[1], -1, L"Static", L"User name:", 7, 43, 38, 8, SS_LEFT);
    ExpectItem(t.items[2], 1061, L"Edit", L"", 57, 41, 184, 14, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL);
    ExpectItem(t.items[3], -1, L"Static", L"Password:", 7, 63, 34, 8, SS_LEFT);
    ExpectItem(t.items[4], 1062, L"Edit", L"", 57, 60, 183, 14, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD);
    ExpectItem(t.items[5], 1063, L"Button", L"Remember my credentials", 7, 79, 179, 10, BS_AUTOCHECKBOX | WS_TABSTOP);
    ExpectItem(t.items[6], IDOK, L"Button", L"Ok", 140, 93, 50, 14, WS_TABSTOP);
    ExpectItem(t.items[7], IDCANCEL, L"Button", L"Cancel", 202, 93, 50, 14, WS_TABSTOP);
}

TEST(SetWindowIcons, GivesBigAndSmallIcon128) {
    // A popup without WS_VISIBLE, so nothing shows on the screen during the test.
    HWND window = ::CreateWindowExW(0, L"STATIC", L"icons", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    SetWindowIcons(window);
    // The window answers 0 for an icon it was not given, so a handle other than 0 shows that
    // SetWindowIcons set one.
    EXPECT_NE(::SendMessageW(window, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(::SendMessageW(window, WM_GETICON, ICON_SMALL, 0), 0);
    ::DestroyWindow(window);
}

}  // namespace
