/*
 * Checks an incremental MD5 digest against known values and against itself, then uses it as the
 * reference for the file hasher. Content goes in through one or more Update calls, Final closes
 * the digest, and only then does HexDigest give the text. A new object is ready for Update at
 * once, while a finalised one needs Init before it can be used again. The file tests compare
 * FileMd5Hex with the digest of the same bytes held in memory.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "net/Md5Digest.h"
#include "support/Handles.h"

using namespace setup;
using setup::test::TempFolder;
using setup::test::WriteBytes;

namespace {

// Finalises the caller's own digest, so later updates to it are ignored until Init is called.
std::string Hex(Md5Digest& digest) {
    // 32 hex digits and the terminating null.
    char out[33];
    digest.Final();
    EXPECT_TRUE(digest.HexDigest(out));
    return out;
}

std::string DigestOf(const std::string& data) {
    Md5Digest digest;
    // The length parameter has 32 bits, so this helper suits only data below 4 GiB.
    digest.Update(static_cast<uint32_t>(data.size()), data.data());
    return Hex(digest);
}

// Produces the same pseudo-random bytes on every run with a xorshift generator, keeping the low
// byte of each state. The seed must not be zero, because shifts and XOR would keep the state at
// zero for ever.
std::string Pattern(size_t size) {
    std::string data(size, '\0');
    uint32_t x = 2463534242u;
    for (char& c : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return data;
}

TEST(Md5Digest, Rfc1321TestSuite) {
    // The last two entries have 62 and 80 bytes. After 62 there is no room left in the 64-byte
    // block for the end marker and the 8-byte length, and 80 fills one block and starts another.
    const std::pair<const char*, const char*> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : suite) EXPECT_EQ(DigestOf(c.first), c.second) << '"' << c.first << '"';
}

TEST(Md5Digest, PiecesOfAnySizeGiveTheSameDigest) {
    const std::string data = Pattern(300000);
    const std::string whole = DigestOf(data);
    // Sizes below, at and above the 64-byte block make the digest carry partial blocks from call
    // to call. With pieces of 65, the first call completes one block and leaves one byte over for
    // the next.
    const uint32_t sizes[] = {1, 63, 64, 65, 65536, 7, 128, 55, 56, 57};
    for (uint32_t piece : sizes) {
        Md5Digest digest;
        for (size_t at = 0; at < data.size(); at += piece) {
            // The last piece may be shorter: with 65536, four full pieces leave 37856 of the
            // 300000 bytes.
            const size_t n = std::min<size_t>(piece, data.size() - at);
            digest.Update(static_cast<uint32_t>(n), data.data() + at);
        }
        EXPECT_EQ(Hex(digest), whole) << "pieces of " << piece;
    }
    // Lengths around the padding boundary, fed whole and byte by byte.
    for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u}) {
        // With 55 bytes, the marker byte and the 8-byte length exactly fill a block of 64; 56
        // bytes need another block. 119 and 120 are the same two cases one block later.
        const std::string part = data.substr(0, length);
        Md5Digest bytes;
        for (char c : part) bytes.Update(1, &c);
        EXPECT_EQ(Hex(bytes), DigestOf(part)) << length;
    }
}

TEST(Md5Digest, FinalOnceAndHexOnlyAfterIt) {
    Md5Digest digest;
    char out[33];
    // The whole buffer is filled, without a terminator, so that a single byte written by the
    // refused call would show.
    std::memset(out, 'x', sizeof(out));
    EXPECT_FALSE(digest.HexDigest(out));
    EXPECT_EQ(std::string(out, sizeof(out)), std::string(33, 'x'));  // untouched

    digest.Update(3, "abc");
    digest.Final();
    digest.Update(3, "def");  // ignored once finalised
    digest.Final();           // so is a second Final
    ASSERT_TRUE(digest.HexDigest(out));
    EXPECT_STREQ(out, "900150983cd24fb0d6963f7d28e17f72");

    // Init clears the finalised state, and the object must then give the same digest as a new one.
    digest.Init();
    digest.Update(3, "abc");
    EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(FileMd5Hex, DigestOfTheWholeFile) {
    TempFolder folder(L"md5");
    const std::string data = Pattern(3 * 65536 + 1234);  // several read blocks and a rest
    ASSERT_TRUE(WriteBytes(folder / L"a.bin", data));
    char out[33] = "stale";
    ASSERT_TRUE(FileMd5Hex(folder / L"a.bin", out));
    EXPECT_EQ(std::string(out), DigestOf(data));

    ASSERT_TRUE(WriteBytes(folder / L"abc.txt", "abc"));
    ASSERT_TRUE(FileMd5Hex(folder / L"abc.txt", out));
    EXPECT_STREQ(out, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(FileMd5Hex, FailuresLeaveAnEmptyText) {
    TempFolder folder(L"md5");
    char out[33] = "stale";
    ASSERT_TRUE(WriteBytes(folder / L"empty.bin", ""));
    EXPECT_FALSE(FileMd5Hex(folder / L"empty.bin", out));  // no digest for empty content
    EXPECT_STREQ(out, "");

    // Filled again so that the empty text below is the work of this call and not left over from
    // the one before.
    std::strcpy(out, "stale");
    EXPECT_FALSE(FileMd5Hex(folder / L"missing.bin", out));
    EXPECT_STREQ(out, "");

    // A file held open without read sharing cannot be opened.
    ASSERT_TRUE(WriteBytes(folder / L"locked.bin", "abc"));
    // Share mode 0 refuses every other open while this handle lives. It is declared after the
    // folder and so is closed before the folder object is destroyed.
    UniqueHandle lock(::CreateFileW((folder / L"locked.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(lock);
    std::strcpy(out, "stale");
    EXPECT_FALSE(FileMd5Hex(folder / L"locked.bin", out));
    EXPECT_STREQ(out, "");
}

TEST(FileMd5Hex, FileOfFourGibibytesIsHashedWhole) {
    // Zeros up to 4 GiB (a sparse file), then a tail: hashed by the low 32
    // bits of its size, only the first 4096 zeros would count.
    constexpr uint64_t kZeros = 4ull << 30;
    const std::string tail = Pattern(4096);
    TempFolder folder(L"md5big");
    const std::wstring path = folder / L"big.bin";
    {
        // The inner block closes this handle before the file is hashed; with share mode 0 it would
        // otherwise keep the hasher from opening the file.
        UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                        nullptr));
        ASSERT_TRUE(file);
        // The result of the sparse request is not checked. On a file system without sparse files
        // the write below may need the full 4 GiB, and a full disk then skips the test.
        DWORD ignored = 0;
        ::DeviceIoControl(file.Get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(kZeros);
        // Moving the pointer past the end does not yet extend the file. The write that follows
        // does, and the gap before it reads as zeros.
        ASSERT_TRUE(::SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN));
        DWORD written = 0;
        if (!::WriteFile(file.Get(), tail.data(), static_cast<DWORD>(tail.size()), &written, nullptr)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
                GTEST_SKIP() << "the disk lacks room for a 4 GiB file and its file system makes no sparse files";
            }
            FAIL() << "writing the tail failed: " << error;
        }
    }

    // The expected digest of the same content, computed in memory meanwhile.
    std::string expected;
    std::thread reference([&] {
        std::vector<char> zeros(1 << 20, 0);
        Md5Digest digest;
        // Feeds the zeros as 4096 updates of 1 MiB each, which keeps memory use small and every
        // length within 32 bits.
        for (uint64_t done = 0; done < kZeros; done += zeros.size()) digest.Update(static_cast<uint32_t>(zeros.size()), zeros.data());
        digest.Update(static_cast<uint32_t>(tail.size()), tail.data());
        char out[33];
        digest.Final();
        digest.HexDigest(out);
        expected = out;
    });
    char out[33] = "";
    const bool hashed = FileMd5Hex(path, out);
    // Joined before the assertion: a failed ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the process. The join also makes it valid to read the expected
    // text.
    reference.join();
    ASSERT_TRUE(hashed);
    EXPECT_EQ(std::string(out), expected);
    EXPECT_NE(std::string(out), DigestOf(std::string(4096, '\0')));
}

}  // namespace
