/*
 * Checks that ReadValueText turns a registry value into text: a REG_SZ as it stands and a
 * REG_DWORD as unsigned decimal. The fixture opens one key per test and plants values with exact
 * byte counts, so tests can leave out or misplace the terminating NUL. Other types and missing
 * values must return false and keep the caller's string.
 */
#include <gtest/gtest.h>

#include "detect/RegistryValue.h"
#include "support/Handles.h"

using namespace setup;

namespace {

class ReadValueTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = L"Software\\SetupTests\\ReadValueText" + std::to_wstring(::GetCurrentProcessId());
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    key_.Receive(), nullptr),
                  ERROR_SUCCESS);
    }
    // The handle goes first, because a deleted key lingers until its last handle is closed. Only
    // the lowest key is removed; its parents stay.
    void TearDown() override {
        key_.Reset();
        ::RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
    }
    // The size is in bytes, not characters, and is stored as given, so the caller decides whether
    // a NUL is included.
    void Set(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        ASSERT_EQ(::RegSetValueExW(key_.Get(), name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    }
    std::wstring path_;
    UniqueRegKey key_;
};

TEST_F(ReadValueTextTest, StringsAndNumbers) {
    const wchar_t text[] = L"1.2.3";
    Set(L"s", REG_SZ, text, sizeof(text));
    // The largest DWORD: formatted as a signed number it would read "-1".
    DWORD big = 4294967295u;
    Set(L"d", REG_DWORD, &big, sizeof(big));
    std::wstring value;
    ASSERT_TRUE(ReadValueText(key_.Get(), L"s", value));
    EXPECT_EQ(value, L"1.2.3");
    ASSERT_TRUE(ReadValueText(key_.Get(), L"d", value));
    EXPECT_EQ(value, L"4294967295");
}

TEST_F(ReadValueTextTest, LongValuesGrowTheBuffer) {
    std::wstring longText(150, L'x');  // 302 bytes with its NUL: more than the first 200
    Set(L"long", REG_SZ, longText.c_str(), static_cast<DWORD>((longText.size() + 1) * 2));
    std::wstring value;
    ASSERT_TRUE(ReadValueText(key_.Get(), L"long", value));
    EXPECT_EQ(value, longText);
}

TEST_F(ReadValueTextTest, StopsAtTheFirstNulOrTheEndOfTheData) {
    // sizeof covers all six characters, 12 bytes, so "cd" really is stored behind the inner NUL.
    const wchar_t inner[] = L"ab\0cd";
    Set(L"inner", REG_SZ, inner, sizeof(inner));
    // Six bytes are the three letters without their NUL, so the end must come from the reported
    // size.
    Set(L"unterminated", REG_SZ, L"xyz", 6);
    std::wstring value;
    ASSERT_TRUE(ReadValueText(key_.Get(), L"inner", value));
    EXPECT_EQ(value, L"ab");
    ASSERT_TRUE(ReadValueText(key_.Get(), L"unterminated", value));
    EXPECT_EQ(value, L"xyz");
}

TEST_F(ReadValueTextTest, OtherTypesAndMissingValuesLeaveTheTextAlone) {
    const wchar_t expand[] = L"%TEMP%";
    Set(L"e", REG_EXPAND_SZ, expand, sizeof(expand));
    const wchar_t multi[] = L"a\0b\0";
    Set(L"m", REG_MULTI_SZ, multi, sizeof(multi));
    BYTE binary[] = {1, 2, 3};
    Set(L"b", REG_BINARY, binary, sizeof(binary));
    ULONGLONG q = 5;
    Set(L"q", REG_QWORD, &q, sizeof(q));
    // REG_EXPAND_SZ is refused although it holds text, so %TEMP% is neither returned raw nor
    // expanded. The last name was not written at all.
    for (const wchar_t* name : {L"e", L"m", L"b", L"q", L"missing"}) {
        std::wstring value = L"kept";
        EXPECT_FALSE(ReadValueText(key_.Get(), name, value)) << name;
        EXPECT_EQ(value, L"kept");
    }
}

TEST_F(ReadValueTextTest, DefaultValueByEmptyName) {
    const wchar_t text[] = L"default";
    Set(L"", REG_SZ, text, sizeof(text));
    std::wstring value;
    ASSERT_TRUE(ReadValueText(key_.Get(), L"", value));
    EXPECT_EQ(value, L"default");
}

}  // namespace
