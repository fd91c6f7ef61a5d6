/*
 * Checks reading the fixed version and the product name from the version resources of fixture
 * files, including files that have none. Both functions write through their arguments, so the
 * failure cases also check that the caller's values stay as they were.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "detect/FileVersion.h"

using namespace setup;
using setup::test::BuildPath;

namespace {

TEST(ReadFileVersion, FixedVersionOfTheResource) {
    uint32_t ms = 0, ls = 0;
    ASSERT_EQ(ReadFileVersion(BuildPath(L"fixtures\\versioned.dll"), &ms, &ls), 0u);
    // Each half packs two 16-bit numbers, so 0x00010002 and 0x00030004 together mean 1.2.3.4.
    EXPECT_EQ(ms, 0x00010002u);
    EXPECT_EQ(ls, 0x00030004u);
    // Either half may be left out with null. This fixture sets the top bit, which must survive as
    // an unsigned value.
    ASSERT_EQ(ReadFileVersion(BuildPath(L"fixtures\\big.dll"), &ms, nullptr), 0u);
    EXPECT_EQ(ms, 0xFFFFFFFEu);
}

TEST(ReadFileVersion, FilesWithoutAResourceGiveTheSystemsError) {
    // Markers that differ from each other, so a write to either one after a failure is noticed.
    uint32_t ms = 7, ls = 8;
    EXPECT_NE(ReadFileVersion(BuildPath(L"fixtures\\noversion.dll"), &ms, &ls), 0u);
    EXPECT_NE(ReadFileVersion(BuildPath(L"fixtures\\missing.dll"), &ms, &ls), 0u);
    EXPECT_EQ(ms, 7u);
    EXPECT_EQ(ls, 8u);
}

TEST(ProductName, FromTheFirstTranslationOrTheCentralEuropeanDefault) {
    // The string goes in as the path and comes back as the product name.
    std::wstring path = BuildPath(L"fixtures\\versioned.dll");
    ASSERT_TRUE(GetProductNameFromVersionResource(path));
    EXPECT_EQ(path, L"Fixture Product");
    std::wstring setupExe = setup::test::SetupExePath();
    ASSERT_TRUE(GetProductNameFromVersionResource(setupExe));
    EXPECT_EQ(setupExe, L"Tarnwick");
    // No translation table: the product name is sought under 0409 04e2.
    std::wstring other = BuildPath(L"fixtures\\notranslation.dll");
    ASSERT_TRUE(GetProductNameFromVersionResource(other));
    EXPECT_EQ(other, L"Central European");
}

TEST(ProductName, WithoutAResourceThePathStays) {
    std::wstring path = BuildPath(L"fixtures\\noversion.dll");
    EXPECT_FALSE(GetProductNameFromVersionResource(path));
    EXPECT_EQ(path, BuildPath(L"fixtures\\noversion.dll"));
}

}  // namespace
