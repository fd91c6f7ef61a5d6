/*
 * Checks how references inside a text are replaced: folder names in brackets, environment
 * variables between percent signs and registry values between exclamation marks. ExpandProperties
 * finds the references; ResolveFolder and ReadRegistryReference, also called directly here, give
 * the values for folders and the registry. Special folders are remembered for the whole process
 * until ForgetSpecialFolders is called, so tests that depend on a new answer call it first. The
 * fixed paths expected here hold for a 32-bit program on a 64-bit system with Windows on drive C.
 */
#include <gtest/gtest.h>

#include <shlobj.h>

#include "TestSupport.h"
#include "detect/Properties.h"
#include "support/Text.h"
#include "support/Handles.h"

using namespace setup;

namespace {

std::wstring Expanded(const std::wstring& text, bool use64 = false) { return ExpandProperties(text, use64); }

// The shell gives the path without a final backslash, while ResolveFolder's answers end with one,
// so it is added here for the comparison.
std::wstring ShellFolder(int csidl) {
    wchar_t buffer[MAX_PATH] = {};
    EXPECT_EQ(::SHGetFolderPathW(nullptr, csidl, nullptr, 0, buffer), S_OK);
    return std::wstring(buffer) + L"\\";
}

TEST(ResolveFolder, KnowsTheFixedFolders) {
    // A 32-bit program in a 64-bit prefix.
    const std::pair<const wchar_t*, std::wstring> cases[] = {
        {L"WindowsFolder", L"C:\\windows\\"},
        {L"SystemFolder", L"C:\\windows\\system32\\"},
        {L"WindowsVolume", L"C:\\"},
        {L"ProgramFilesFolder", L"C:\\Program Files (x86)\\"},
        {L"ProgramFiles", L"C:\\Program Files (x86)\\"},
        {L"ProgramFiles64Folder", L"C:\\Program Files\\"},
        {L"CommonFilesFolder", L"C:\\Program Files (x86)\\Common Files\\"},
    };
    for (const auto& c : cases) {
        // ResolveFolder works in place: it takes the name in the string and overwrites it with the
        // path, so each case needs its own copy.
        std::wstring name = c.first;
        ASSERT_TRUE(ResolveFolder(name)) << setup::test::Narrow(c.first);
        EXPECT_TRUE(EqualsIgnoreCase(name, c.second)) << setup::test::Narrow(name);
    }
}

TEST(ResolveFolder, SpecialFoldersEndWithABackslash) {
    const std::pair<const wchar_t*, int> cases[] = {
        {L"DesktopFolder", CSIDL_DESKTOPDIRECTORY}, {L"AllUsersDesktopFolder", CSIDL_COMMON_DESKTOPDIRECTORY},
        {L"AppDataFolder", CSIDL_APPDATA},          {L"FavoritesFolder", CSIDL_FAVORITES},
        {L"StartMenuFolder", CSIDL_STARTMENU},      {L"ProgramMenuFolder", CSIDL_PROGRAMS},
        {L"StartupFolder", CSIDL_STARTUP},          {L"FontsFolder", CSIDL_FONTS},
        {L"LocalAppDataFolder", CSIDL_LOCAL_APPDATA}, {L"CommonAppDataFolder", CSIDL_COMMON_APPDATA},
    };
    for (const auto& c : cases) {
        std::wstring name = c.first;
        ASSERT_TRUE(ResolveFolder(name)) << setup::test::Narrow(c.first);
        EXPECT_EQ(name, ShellFolder(c.second)) << setup::test::Narrow(c.first);
    }
}

TEST(ResolveFolder, TempAndProgramFolder) {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    std::wstring name = L"TempFolder";
    ASSERT_TRUE(ResolveFolder(name));
    EXPECT_EQ(name, temp);
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder = self;
    // Cuts behind the last backslash and so keeps it, as the folder answers do.
    folder.erase(folder.rfind(L'\\') + 1);
    name = L"SETUPEXEDIR";
    ASSERT_TRUE(ResolveFolder(name));
    EXPECT_EQ(name, folder);
}

// The shell follows a moved folder at once; the program keeps its first answer
// until it forgets them all, an unfound folder included.
TEST(ResolveFolder, SpecialFolderAnswersAreKeptUntilForgotten) {
    // An earlier test in the same process may have left answers behind; the next line then asks
    // anew and stores the original folder.
    ForgetSpecialFolders();
    const std::wstring original = Expanded(L"[FavoritesFolder]");
    ASSERT_EQ(original, ShellFolder(CSIDL_FAVORITES));
    setup::test::TempFolder moved(L"favorites");
    // Declared after the temporary folder and therefore destroyed before it.
    setup::test::MovedFavorites favorites;
    ASSERT_TRUE(favorites.MoveTo(moved.Path()));
    // Confirms that the shell already reports the new folder, so the old answer in the next line
    // can only be the remembered one.
    ASSERT_EQ(ShellFolder(CSIDL_FAVORITES), moved.Path() + L"\\");
    EXPECT_EQ(Expanded(L"[FavoritesFolder]x"), original + L"x");
    ForgetSpecialFolders();
    EXPECT_EQ(Expanded(L"[FavoritesFolder]x"), moved.Path() + L"\\x");
}

TEST(ResolveFolder, AnUnfoundSpecialFolderStaysUnfoundUntilForgotten) {
    setup::test::TempFolder parent(L"favorites");
    const std::wstring later = parent / L"later";
    setup::test::MovedFavorites favorites;
    // The favorites now point to a folder that does not exist yet; only its parent does.
    ASSERT_TRUE(favorites.MoveTo(later));
    ForgetSpecialFolders();
    // An unfound folder leaves the reference in the text, brackets included.
    EXPECT_EQ(Expanded(L"[FavoritesFolder]x"), L"[FavoritesFolder]x");
    ASSERT_TRUE(::CreateDirectoryW(later.c_str(), nullptr));
    // The folder exists by now, but the failure was remembered like any other answer.
    EXPECT_EQ(Expanded(L"[FavoritesFolder]x"), L"[FavoritesFolder]x");
    ForgetSpecialFolders();
    EXPECT_EQ(Expanded(L"[FavoritesFolder]x"), later + L"\\x");
}

TEST(ResolveFolder, UnknownNamesAndWrongCaseFail) {
    for (const wchar_t* unknown : {L"systemfolder", L"", L"%TEMP%", L"Windows Folder", L"ProgramFiles64"}) {
        std::wstring name = unknown;
        EXPECT_FALSE(ResolveFolder(name));
        // On failure the string keeps the name it came with, so a caller can still put the
        // original text back.
        EXPECT_EQ(name, unknown);
    }
}

// An opener without its closing partner is ordinary text. A closed reference that finds nothing
// depends on its kind: an unknown folder name stays with its brackets, while an unset variable or
// a missing registry value vanishes, as does the empty name in "a%%b". In "x ! y ! z" the piece
// from the first to the second mark goes, and the blanks on both sides of it remain, hence two of
// them.
TEST(ExpandProperties, EveryFormAndEveryUnclosedOpener) {
    ::SetEnvironmentVariableW(L"SETUP_TEST_VALUE", L"v1");
    ::SetEnvironmentVariableW(L"SETUP_TEST_UNSET", nullptr);
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"[SystemFolder]msiexec.exe", L"C:\\windows\\system32\\msiexec.exe"},
        {L"[WindowsVolume]x", L"C:\\x"},
        {L"a%SETUP_TEST_VALUE%b", L"av1b"},
        {L"a%SETUP_TEST_UNSET%b", L"ab"},
        {L"a%%b", L"ab"},
        {L"50% done", L"50% done"},
        {L"wow! no", L"wow! no"},
        {L"open [bracket", L"open [bracket"},
        {L"[systemfolder]x", L"[systemfolder]x"},
        {L"[]x", L"[]x"},
        {L"[%SETUP_TEST_VALUE%]", L"[%SETUP_TEST_VALUE%]"},       // never nested
        {L"%SETUP_TEST_VALUE%[x", L"v1[x"},
        {L"!!x!", L""},                                           // name "!x": no backslash
        {L"a!nokey!b", L"ab"},
        {L"x ! y ! z", L"x  z"},                                  // " y " is no reference: empty
        {L"", L""},
        {L"plain text", L"plain text"},
    };
    for (const auto& c : cases) EXPECT_EQ(Expanded(c.first), c.second) << setup::test::Narrow(c.first);
}

TEST(ExpandProperties, ReplacementsAreNotScannedAgain) {
    ::SetEnvironmentVariableW(L"SETUP_TEST_NESTED", L"%SETUP_TEST_VALUE%[SystemFolder]");
    ::SetEnvironmentVariableW(L"SETUP_TEST_VALUE", L"v1");
    // The inserted value is copied as it is. Were it scanned again, it would turn into v1 followed
    // by the system folder.
    EXPECT_EQ(Expanded(L"%SETUP_TEST_NESTED%"), L"%SETUP_TEST_VALUE%[SystemFolder]");
}

// The whole part before the first backslash is compared, so HKLMX is not taken for HKLM and falls
// to HKEY_USERS like any unknown name. Without a backslash there is no root at all and the result
// is null.
TEST(RegistryRootFromName, NamesAnyCaseOthersAreUsers) {
    EXPECT_EQ(RegistryRootFromName(L"HKLM\\x"), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(RegistryRootFromName(L"hklm\\x"), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(RegistryRootFromName(L"HKEY_LOCAL_MACHINE\\x"), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(RegistryRootFromName(L"HKCU\\x\\y"), HKEY_CURRENT_USER);
    EXPECT_EQ(RegistryRootFromName(L"HKEY_CURRENT_USER\\"), HKEY_CURRENT_USER);
    EXPECT_EQ(RegistryRootFromName(L"HkCr\\x"), HKEY_CLASSES_ROOT);
    EXPECT_EQ(RegistryRootFromName(L"HKCC\\x"), HKEY_CURRENT_CONFIG);
    EXPECT_EQ(RegistryRootFromName(L"HKU\\x"), HKEY_USERS);
    EXPECT_EQ(RegistryRootFromName(L"HKEY_USERS\\x"), HKEY_USERS);
    EXPECT_EQ(RegistryRootFromName(L"HKLMX\\x"), HKEY_USERS);
    EXPECT_EQ(RegistryRootFromName(L"\\x"), HKEY_USERS);
    EXPECT_EQ(RegistryRootFromName(L"HKLM"), nullptr);
}

// Values written in both views of HKLM\Software; the 32-bit program reads the
// 32-bit view unless asked for the 64-bit one.
class RegistryReferenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        key_ = L"Software\\SetupTestsProperties" + std::to_wstring(::GetCurrentProcessId());
        // The same value name gets a different text in each view, so the text read tells which
        // view was used.
        Write(KEY_WOW64_32KEY, L"View", REG_SZ, L"thirty-two");
        Write(KEY_WOW64_64KEY, L"View", REG_SZ, L"sixty-four");
        DWORD max = 4294967295u;
        WriteRaw(KEY_WOW64_32KEY, L"Max", REG_DWORD, &max, sizeof(max));
        Write(KEY_WOW64_32KEY, L"Expand", REG_EXPAND_SZ, L"%TEMP%");
        Write(KEY_WOW64_32KEY, L"", REG_SZ, L"default value");
        Write(KEY_WOW64_32KEY, L"Long", REG_SZ, std::wstring(149, L'y').c_str());  // 300 bytes with NUL
    }
    void TearDown() override {
        // The two views hold separate keys, so each needs a deletion of its own.
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), view, 0);
    }
    void Write(REGSAM view, const wchar_t* name, DWORD type, const wchar_t* text) {
        // The registry wants the size in bytes with the final NUL: "thirty-two" has 10 characters,
        // so (10 + 1) * 2 = 22.
        WriteRaw(view, name, type, text, static_cast<DWORD>((wcslen(text) + 1) * 2));
    }
    void WriteRaw(REGSAM view, const wchar_t* name, DWORD type, const void* data, DWORD size) {
        UniqueRegKey key;
        // Creates the key on the first write to a view and opens it on later ones; the view flag
        // in the access mask decides which of the two keys is meant.
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                                    key.Receive(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(::RegSetValueExW(key.Get(), name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    }
    std::wstring Ref(const std::wstring& value) { return L"HKLM\\" + key_ + L"\\" + value; }
    std::wstring key_;
};

TEST_F(RegistryReferenceTest, ReadsEitherView) {
    EXPECT_EQ(ReadRegistryReference(Ref(L"View"), false), L"thirty-two");
    EXPECT_EQ(ReadRegistryReference(Ref(L"View"), true), L"sixty-four");
    // The angle brackets show that both exclamation marks go and the text around the reference
    // stays.
    EXPECT_EQ(Expanded(L"<!" + Ref(L"View") + L"!>", false), L"<thirty-two>");
    EXPECT_EQ(Expanded(L"<!" + Ref(L"View") + L"!>", true), L"<sixty-four>");
}

TEST_F(RegistryReferenceTest, TypesAndDefaultValue) {
    // A DWORD is printed as an unsigned decimal number, so the largest one does not become -1.
    EXPECT_EQ(ReadRegistryReference(Ref(L"Max"), false), L"4294967295");
    // A value of type REG_EXPAND_SZ reads as empty; neither its raw text nor the expanded folder
    // comes back.
    EXPECT_EQ(ReadRegistryReference(Ref(L"Expand"), false), L"");
    EXPECT_EQ(ReadRegistryReference(Ref(L""), false), L"default value");  // ends with a backslash
    EXPECT_EQ(ReadRegistryReference(Ref(L"Long"), false), std::wstring(149, L'y'));
    // A missing value, a missing key and a reference without a backslash all give empty text, so a
    // caller cannot tell them from an empty value.
    EXPECT_EQ(ReadRegistryReference(Ref(L"Missing"), false), L"");
    EXPECT_EQ(ReadRegistryReference(L"HKLM\\NoSuchKey\\X", false), L"");
    EXPECT_EQ(ReadRegistryReference(L"NoBackslash", false), L"");
}

TEST(RegistryReference, ASingleBackslashReadsUnderTheRoot) {
    // HKCU\<name> directly below the root key.
    std::wstring name = L"SetupTestsRootValue" + std::to_wstring(::GetCurrentProcessId());
    UniqueRegKey root;
    // A null subkey opens the root itself; the right to set values is enough for writing the value
    // and deleting it again.
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, KEY_SET_VALUE, root.Receive()), ERROR_SUCCESS);
    // Eight bytes are the three letters and the NUL at two bytes each.
    ASSERT_EQ(::RegSetValueExW(root.Get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(L"top"), 8),
              ERROR_SUCCESS);
    // The only backslash both ends the root name and begins the value name, which leaves an empty
    // key path between them.
    EXPECT_EQ(ReadRegistryReference(L"HKCU\\" + name, false), L"top");
    ::RegDeleteValueW(root.Get(), name.c_str());
}

}  // namespace
