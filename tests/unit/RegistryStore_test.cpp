/*
 * Checks a registry-backed store of named values from both sides: some tests write through the
 * store and inspect the raw bytes, others plant raw bytes and read them back through the store.
 * The fixture picks a new key name for each test and clears that key before and after it. Its
 * helpers open the key again on each call, so they see what the registry holds and not what the
 * store remembers. Together the tests pin down that a taken name is not overwritten, that reading
 * does not create the key, and that numbers are kept as zero-terminated decimal text.
 */
#include <gtest/gtest.h>

#include <climits>
#include <map>

#include "chain/RegistryStore.h"
#include "support/Handles.h"

using namespace setup;

namespace {

// Every test works on a key of its own directly below HKEY_CURRENT_USER, like
// the run's "InterbootContext", and reads it back with the raw ANSI calls.
class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        // The process id keeps test programs that run side by side apart, and the static counter
        // keeps the tests within one program apart. Process ids are reused, so the delete below
        // clears what an aborted run may have left under the same name.
        keyName_ = "InterbootContextTest" + std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(++counter);
        ::RegDeleteKeyA(HKEY_CURRENT_USER, keyName_.c_str());
    }
    // The result is ignored because some tests never create the key. RegDeleteKeyA refuses a key
    // that has subkeys, so tests may put only values below it.
    void TearDown() override { ::RegDeleteKeyA(HKEY_CURRENT_USER, keyName_.c_str()); }

    // Opens and does not create, so that asking the question cannot change the answer.
    bool KeyExists() {
        UniqueRegKey key;
        return ::RegOpenKeyExA(HKEY_CURRENT_USER, keyName_.c_str(), 0, KEY_READ, key.Receive()) == ERROR_SUCCESS;
    }
    // Type and exact bytes of a value; type 0 and no bytes when it is missing.
    std::pair<DWORD, std::string> Raw(const std::string& name) {
        UniqueRegKey key;
        if (::RegOpenKeyExA(HKEY_CURRENT_USER, keyName_.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS)
            return {0, std::string()};
        DWORD type = 0, size = 0;
        // Passing no buffer asks only for the type and size; the second call then fetches exactly
        // that many bytes.
        if (::RegQueryValueExA(key.Get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return {0, std::string()};
        std::string data(size, '\0');
        if (::RegQueryValueExA(key.Get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size) !=
            ERROR_SUCCESS)
            return {0, std::string()};
        // The second call updates size to the bytes it really delivered. A terminating zero is
        // left in the data so that tests can see whether one was stored.
        data.resize(size);
        return {type, data};
    }
    // Creates the key when needed, so a test can plant a value before any store exists. A failed
    // ASSERT here leaves only this helper, and the calling test goes on.
    void SetRaw(const std::string& name, DWORD type, const std::string& bytes) {
        UniqueRegKey key;
        ASSERT_EQ(::RegCreateKeyA(HKEY_CURRENT_USER, keyName_.c_str(), key.Receive()), ERROR_SUCCESS);
        ASSERT_EQ(::RegSetValueExA(key.Get(), name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                   static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
    }

    std::string keyName_;
};

TEST_F(RegistryStoreTest, NumbersAreStoredAsDecimalTextWithTheirZero) {
    // The explicit length keeps the terminating zero in the expected bytes: "-1" is two characters
    // plus the zero, so 3. Built from the literal alone, the string would stop before the zero and
    // the comparison would miss it.
    const std::pair<int32_t, std::string> cases[] = {
        {3010, std::string("3010\0", 5)},
        {0, std::string("0\0", 2)},
        {7, std::string("7\0", 2)},
        {100, std::string("100\0", 4)},
        {-1, std::string("-1\0", 3)},
        {-1073741819, std::string("-1073741819\0", 12)},
        {INT_MAX, std::string("2147483647\0", 11)},
        {INT_MIN, std::string("-2147483648\0", 12)},
    };
    RegistryStore store(keyName_);
    int n = 0;
    for (const auto& [value, bytes] : cases) {
        std::string name = "code" + std::to_string(n++);
        ASSERT_EQ(store.SetIntValue(name, value), kStoreDone);
        EXPECT_EQ(Raw(name), std::make_pair(static_cast<DWORD>(REG_SZ), bytes)) << value;
        // This start value is not among the cases, so a read that reports success without setting
        // the number is caught.
        int32_t back = 12345;
        EXPECT_EQ(store.GetIntValue(name, back), kStoreDone);
        EXPECT_EQ(back, value);
    }
}

TEST_F(RegistryStoreTest, TheFirstWriteCreatesTheKeyAndLaterWritesChangeNothing) {
    RegistryStore store(keyName_);
    // Constructing the store must not touch the registry; the key appears only with the first
    // write.
    ASSERT_FALSE(KeyExists());
    EXPECT_EQ(store.SetIntValue("Ret", 3010), kStoreDone);
    EXPECT_TRUE(KeyExists());
    EXPECT_EQ(store.SetIntValue("Ret", 0), kStoreValueExists);
    // Text and number writes share one set of names, so a name taken by a number also blocks a
    // string.
    EXPECT_EQ(store.SetStringValue("Ret", "other"), kStoreValueExists);
    EXPECT_EQ(Raw("Ret").second, std::string("3010\0", 5));
    // The name is the whole text, matched as the registry matches names.
    EXPECT_EQ(store.SetIntValue("RET", 1), kStoreValueExists);
    // "Ret" is a prefix of "Ret2", yet the two must count as different names.
    EXPECT_EQ(store.SetIntValue("Ret2", 1), kStoreDone);
}

TEST_F(RegistryStoreTest, TheEmptyNameIsTheDefaultValueAndIsSetOnce) {
    RegistryStore store(keyName_);
    EXPECT_EQ(store.SetIntValue("", 1641), kStoreDone);
    EXPECT_EQ(store.SetIntValue("", 5), kStoreValueExists);
    EXPECT_EQ(Raw(""), std::make_pair(static_cast<DWORD>(REG_SZ), std::string("1641\0", 5)));
    std::string text;
    EXPECT_EQ(store.GetStringValue("", text), kStoreDone);
    EXPECT_EQ(text, "1641");
}

TEST_F(RegistryStoreTest, AValueLeftByAnEarlierRunIsNeverReplaced) {
    SetRaw("Earlier", REG_SZ, std::string("1641\0", 5));
    // A value of a foreign type still occupies its name: the check is for existence, not for a
    // type or content the store could have written.
    SetRaw("Odd", REG_BINARY, "\x01\x02");
    RegistryStore store(keyName_);
    EXPECT_EQ(store.SetIntValue("Earlier", 0), kStoreValueExists);
    EXPECT_EQ(store.SetIntValue("Odd", 0), kStoreValueExists);
    EXPECT_EQ(Raw("Earlier").second, std::string("1641\0", 5));
    EXPECT_EQ(Raw("Odd"), std::make_pair(static_cast<DWORD>(REG_BINARY), std::string("\x01\x02")));
}

TEST_F(RegistryStoreTest, LongValuesAreReadWhole) {
    RegistryStore store(keyName_);
    // The first query holds 260 bytes: 259 characters and the zero fit, more do not.
    for (size_t length : {0u, 1u, 258u, 259u, 260u, 261u, 299u, 300u, 5000u}) {
        std::string name = "len" + std::to_string(length);
        std::string text(length, 'a');
        // The repeating alphabet gives neighbouring positions different letters, so a piece that
        // is lost, doubled or shifted at the buffer border shows up. A single repeated letter
        // would hide a shift.
        for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
        // The stored size is length + 1. Length 259 gives 260 bytes and just fits the first query,
        // while length 260 gives 261 and needs the larger one.
        SetRaw(name, REG_SZ, text + '\0');
        // For length 0 this proves that a stored empty text replaces the caller's string and is
        // not treated as missing.
        std::string back = "unchanged";
        ASSERT_EQ(store.GetStringValue(name, back), kStoreDone) << length;
        EXPECT_EQ(back, text) << length;
    }
}

TEST_F(RegistryStoreTest, TextEndsAtTheFirstZeroOrTheEndOfTheDataWhateverTheType) {
    SetRaw("inner", REG_SZ, std::string("12\0xy\0", 6));
    SetRaw("binary", REG_BINARY, "abc");  // no terminating zero
    // These four bytes are the DWORD 12849 (0x3231), but the store takes them as characters and
    // stops at the first zero, giving "12".
    SetRaw("dword", REG_DWORD, std::string("12\0\0", 4));
    // Longer than the first query and without any zero, so the end can come only from the size the
    // registry reports.
    SetRaw("long binary", REG_BINARY, std::string(400, 'z'));
    RegistryStore store(keyName_);
    const std::map<std::string, std::string> expected = {
        {"inner", "12"}, {"binary", "abc"}, {"dword", "12"}, {"long binary", std::string(400, 'z')}};
    for (const auto& [name, text] : expected) {
        std::string back;
        ASSERT_EQ(store.GetStringValue(name, back), kStoreDone) << name;
        EXPECT_EQ(back, text) << name;
    }
    int32_t number = 0;
    // The number is parsed from the same text, so a DWORD value is not read as its binary number
    // here either.
    EXPECT_EQ(store.GetIntValue("dword", number), kStoreDone);
    EXPECT_EQ(number, 12);
}

TEST_F(RegistryStoreTest, ReadsNeverCreateTheKey) {
    RegistryStore store(keyName_);
    std::string text = "unchanged";
    EXPECT_EQ(store.GetStringValue("Ret", text), kStoreCannotRead);
    // A failed string read leaves the caller's text alone, whereas the integer read below succeeds
    // and overwrites its 5 with 0.
    EXPECT_EQ(text, "unchanged");
    int32_t number = 5;
    EXPECT_EQ(store.GetIntValue("Ret", number), kStoreDone);  // a missing text reads as 0
    EXPECT_EQ(number, 0);
    EXPECT_EQ(store.DeleteValue("Ret"), kStoreCannotRead);
    // With no key the two ends compare equal, so a loop over the values runs zero times instead of
    // failing.
    EXPECT_TRUE(store.BeginValues() == store.EndValues());
    EXPECT_FALSE(KeyExists());
}

TEST_F(RegistryStoreTest, AMissingValueInAnExistingKeyCannotBeRead) {
    RegistryStore store(keyName_);
    ASSERT_EQ(store.SetIntValue("present", 1), kStoreDone);
    std::string text;
    EXPECT_EQ(store.GetStringValue("absent", text), kStoreCannotRead);
    // The empty name follows the same rule as other names: a default value that was not set is
    // missing, not an empty text.
    EXPECT_EQ(store.GetStringValue("", text), kStoreCannotRead);  // no default value yet
}

TEST_F(RegistryStoreTest, OnlyAMinusAndDigitsAreANumber) {
    // The number starts at 99 for each case, so 99 in the expectation means that a refused text
    // left it untouched. An empty text and a lone minus are accepted as 0, and INT_MIN is listed
    // because its magnitude does not fit a positive int32_t.
    const std::pair<std::string, std::pair<int, int32_t>> cases[] = {
        {"123", {kStoreDone, 123}},
        {"-45", {kStoreDone, -45}},
        {"007", {kStoreDone, 7}},
        {"", {kStoreDone, 0}},
        {"-", {kStoreDone, 0}},
        {"-2147483648", {kStoreDone, INT_MIN}},
        {"12a", {kStoreNotANumber, 99}},
        {" 1", {kStoreNotANumber, 99}},
        {"+1", {kStoreNotANumber, 99}},
        {"--1", {kStoreNotANumber, 99}},
        {"1-", {kStoreNotANumber, 99}},
    };
    int n = 0;
    for (const auto& [text, expected] : cases) {
        std::string name = "n" + std::to_string(n++);
        SetRaw(name, REG_SZ, text + '\0');
        RegistryStore store(keyName_);
        int32_t number = 99;
        EXPECT_EQ(store.GetIntValue(name, number), expected.first) << text;
        EXPECT_EQ(number, expected.second) << text;
    }
}

TEST_F(RegistryStoreTest, DeleteValueRemovesOnlyWhatExists) {
    RegistryStore store(keyName_);
    ASSERT_EQ(store.SetIntValue("a", 1), kStoreDone);
    EXPECT_EQ(store.DeleteValue("a"), kStoreDone);
    EXPECT_EQ(Raw("a").first, 0u);
    // Deleting a missing value is reported with the same code as reading one.
    EXPECT_EQ(store.DeleteValue("a"), kStoreCannotRead);
    EXPECT_EQ(store.SetIntValue("a", 2), kStoreDone);  // gone, so writable again
    EXPECT_EQ(Raw("a").second, std::string("2\0", 2));
}

TEST_F(RegistryStoreTest, EnumeratorsWalkEveryValueOnce) {
    RegistryStore store(keyName_);
    ASSERT_EQ(store.SetIntValue("first", 0), kStoreDone);
    ASSERT_EQ(store.SetIntValue("second", -1), kStoreDone);
    ASSERT_EQ(store.SetStringValue("", "default"), kStoreDone);
    std::map<std::string, std::string> seen;
    RegistryValueEnumerator end = store.EndValues();
    // The end position equals the number of values, here two numbers and the default value.
    EXPECT_EQ(end.Position(), 3u);
    for (RegistryValueEnumerator it = store.BeginValues(); it != end; ++it) {
        std::string name, text;
        ASSERT_TRUE(it.Read(name, text));
        // emplace reports false for a name already in the map, which catches a value visited
        // twice. The map also makes the final comparison independent of the order in which the
        // registry lists values.
        EXPECT_TRUE(seen.emplace(name, text).second) << name;
    }
    const std::map<std::string, std::string> expected = {{"first", "0"}, {"second", "-1"}, {"", "default"}};
    EXPECT_EQ(seen, expected);
    std::string name, text;
    // The end enumerator stands behind the last value, so reading from it must fail.
    EXPECT_FALSE(end.Read(name, text));
}

}  // namespace
