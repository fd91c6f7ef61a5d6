/*
 * Computes an MD5 digest over data that arrives in pieces, and hashes a file with it in 64 KiB
 * reads. Update counts the bytes, keeps an incomplete 64-byte block in buffer_ and hands complete
 * ones to Transform, which folds them into state_. Final pads through Update itself, so the last
 * block takes the same path, then stores the result in digest_ for HexDigest. The order is Update
 * as often as needed, Final, then reading; reusing the object needs Init first.
 */
#include "net/Md5Digest.h"

#include <windows.h>

#include <cstring>
#include <memory>
#include <new>

#include "support/Handles.h"

namespace setup {

namespace {

constexpr DWORD kReadBlock = 65536;

// n must lie between 1 and 31, because shifting a 32-bit value by 32 is undefined; the steps pass
// 4 to 23.
inline uint32_t Rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Picks bit by bit: where x has a 1 the bit comes from y, otherwise from z.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Changes only its first argument, which is why Transform passes the four variables rotated by one
// place per step instead of moving values. It expands to two statements, so it cannot be the
// unbraced body of an if.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
    a += f(b, c, d) + (x) + (t);         \
    a = Rotate(a, s) + b

// Round two as two independent terms added: (x & z) and (y & ~z) never share
// a bit, so their sum is their union, and the processor computes both at once.
#define MD5_STEP_G(a, b, c, d, x, t, s)                 \
    a += (x) + (t) + ((c) & ~(d));                      \
    a += (b) & (d);                                     \
    a = Rotate(a, s) + b

// The shifts fix the byte order whatever the processor: 0x67452301 is stored as 01 23 45 67.
void StoreLittleEndian(uint32_t value, uint8_t* out) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace

void Md5Digest::Init() {
    state_[0] = 0x67452301u;
    state_[1] = 0xefcdab89u;
    state_[2] = 0x98badcfeu;
    state_[3] = 0x10325476u;
    bitCountLow_ = 0;
    bitCountHigh_ = 0;
    std::memset(buffer_, 0, sizeof(buffer_));
    std::memset(digest_, 0, sizeof(digest_));
    finalised_ = false;
}

void Md5Digest::Transform(const uint8_t* block) {
    // Copied rather than cast, because Update passes pointers into the caller's data, which need
    // not be aligned for 32-bit access.
    uint32_t x[16];
    std::memcpy(x, block, sizeof(x));  // the words are little-endian, as is the processor
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];

    MD5_STEP(F, a, b, c, d, x[0], 0xd76aa478u, 7);
    MD5_STEP(F, d, a, b, c, x[1], 0xe8c7b756u, 12);
    MD5_STEP(F, c, d, a, b, x[2], 0x242070dbu, 17);
    MD5_STEP(F, b, c, d, a, x[3], 0xc1bdceeeu, 22);
    MD5_STEP(F, a, b, c, d, x[4], 0xf57c0fafu, 7);
    MD5_STEP(F, d, a, b, c, x[5], 0x4787c62au, 12);
    MD5_STEP(F, c, d, a, b, x[6], 0xa8304613u, 17);
    MD5_STEP(F, b, c, d, a, x[7], 0xfd469501u, 22);
    MD5_STEP(F, a, b, c, d, x[8], 0x698098d8u, 7);
    MD5_STEP(F, d, a, b, c, x[9], 0x8b44f7afu, 12);
    MD5_STEP(F, c, d, a, b, x[10], 0xffff5bb1u, 17);
    MD5_STEP(F, b, c, d, a, x[11], 0x895cd7beu, 22);
    MD5_STEP(F, a, b, c, d, x[12], 0x6b901122u, 7);
    MD5_STEP(F, d, a, b, c, x[13], 0xfd987193u, 12);
    MD5_STEP(F, c, d, a, b, x[14], 0xa679438eu, 17);
    MD5_STEP(F, b, c, d, a, x[15], 0x49b40821u, 22);

    // The rounds walk the words differently: this one starts at 1 and steps by 5 modulo 16 (1, 6,
    // 11, 0), the next starts at 5 and steps by 3, the last starts at 0 and steps by 7.
    MD5_STEP_G(a, b, c, d, x[1], 0xf61e2562u, 5);
    MD5_STEP_G(d, a, b, c, x[6], 0xc040b340u, 9);
    MD5_STEP_G(c, d, a, b, x[11], 0x265e5a51u, 14);
    MD5_STEP_G(b, c, d, a, x[0], 0xe9b6c7aau, 20);
    MD5_STEP_G(a, b, c, d, x[5], 0xd62f105du, 5);
    MD5_STEP_G(d, a, b, c, x[10], 0x02441453u, 9);
    MD5_STEP_G(c, d, a, b, x[15], 0xd8a1e681u, 14);
    MD5_STEP_G(b, c, d, a, x[4], 0xe7d3fbc8u, 20);
    MD5_STEP_G(a, b, c, d, x[9], 0x21e1cde6u, 5);
    MD5_STEP_G(d, a, b, c, x[14], 0xc33707d6u, 9);
    MD5_STEP_G(c, d, a, b, x[3], 0xf4d50d87u, 14);
    MD5_STEP_G(b, c, d, a, x[8], 0x455a14edu, 20);
    MD5_STEP_G(a, b, c, d, x[13], 0xa9e3e905u, 5);
    MD5_STEP_G(d, a, b, c, x[2], 0xfcefa3f8u, 9);
    MD5_STEP_G(c, d, a, b, x[7], 0x676f02d9u, 14);
    MD5_STEP_G(b, c, d, a, x[12], 0x8d2a4c8au, 20);

    MD5_STEP(H, a, b, c, d, x[5], 0xfffa3942u, 4);
    MD5_STEP(H, d, a, b, c, x[8], 0x8771f681u, 11);
    MD5_STEP(H, c, d, a, b, x[11], 0x6d9d6122u, 16);
    MD5_STEP(H, b, c, d, a, x[14], 0xfde5380cu, 23);
    MD5_STEP(H, a, b, c, d, x[1], 0xa4beea44u, 4);
    MD5_STEP(H, d, a, b, c, x[4], 0x4bdecfa9u, 11);
    MD5_STEP(H, c, d, a, b, x[7], 0xf6bb4b60u, 16);
    MD5_STEP(H, b, c, d, a, x[10], 0xbebfbc70u, 23);
    MD5_STEP(H, a, b, c, d, x[13], 0x289b7ec6u, 4);
    MD5_STEP(H, d, a, b, c, x[0], 0xeaa127fau, 11);
    MD5_STEP(H, c, d, a, b, x[3], 0xd4ef3085u, 16);
    MD5_STEP(H, b, c, d, a, x[6], 0x04881d05u, 23);
    MD5_STEP(H, a, b, c, d, x[9], 0xd9d4d039u, 4);
    MD5_STEP(H, d, a, b, c, x[12], 0xe6db99e5u, 11);
    MD5_STEP(H, c, d, a, b, x[15], 0x1fa27cf8u, 16);
    MD5_STEP(H, b, c, d, a, x[2], 0xc4ac5665u, 23);

    MD5_STEP(I, a, b, c, d, x[0], 0xf4292244u, 6);
    MD5_STEP(I, d, a, b, c, x[7], 0x432aff97u, 10);
    MD5_STEP(I, c, d, a, b, x[14], 0xab9423a7u, 15);
    MD5_STEP(I, b, c, d, a, x[5], 0xfc93a039u, 21);
    MD5_STEP(I, a, b, c, d, x[12], 0x655b59c3u, 6);
    MD5_STEP(I, d, a, b, c, x[3], 0x8f0ccc92u, 10);
    MD5_STEP(I, c, d, a, b, x[10], 0xffeff47du, 15);
    MD5_STEP(I, b, c, d, a, x[1], 0x85845dd1u, 21);
    MD5_STEP(I, a, b, c, d, x[8], 0x6fa87e4fu, 6);
    MD5_STEP(I, d, a, b, c, x[15], 0xfe2ce6e0u, 10);
    MD5_STEP(I, c, d, a, b, x[6], 0xa3014314u, 15);
    MD5_STEP(I, b, c, d, a, x[13], 0x4e0811a1u, 21);
    MD5_STEP(I, a, b, c, d, x[4], 0xf7537e82u, 6);
    MD5_STEP(I, d, a, b, c, x[11], 0xbd3af235u, 10);
    MD5_STEP(I, c, d, a, b, x[2], 0x2ad7d2bbu, 15);
    MD5_STEP(I, b, c, d, a, x[9], 0xeb86d391u, 21);

    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void Md5Digest::Update(uint32_t count, const void* data) {
    if (finalised_ || count == 0) return;
    const uint8_t* input = static_cast<const uint8_t*>(data);
    // The bytes already waiting in buffer_, read before the counters change. The low word is
    // enough, since a block is 512 bits, which divides 2^32.
    const uint32_t used = (bitCountLow_ >> 3) & 63u;
    const uint32_t bits = count << 3;
    bitCountLow_ += bits;
    // An unsigned sum smaller than what was added has wrapped: 0xFFFFFFF8 plus 16 gives 8, so one
    // is carried. The next line adds the three bits that count << 3 loses: 512 MiB gives bits 0
    // and count >> 29 of 1.
    if (bitCountLow_ < bits) ++bitCountHigh_;
    bitCountHigh_ += count >> 29;

    uint32_t offset = 0;
    if (used) {
        const uint32_t room = 64u - used;
        if (count < room) {
            std::memcpy(buffer_ + used, input, count);
            return;
        }
        std::memcpy(buffer_ + used, input, room);
        Transform(buffer_);
        offset = room;
    }
    for (; count - offset >= 64u; offset += 64u) Transform(input + offset);
    // At most 63 bytes are left for the next call. With 10 bytes waiting and 200 fed, 54 complete
    // the buffer, two blocks go straight from the input, and 18 remain.
    std::memcpy(buffer_, input + offset, count - offset);
}

void Md5Digest::Final() {
    if (finalised_) return;
    // The bit count is saved first, because the padding goes through Update and would raise it.
    uint8_t length[8];
    StoreLittleEndian(bitCountLow_, length);
    StoreLittleEndian(bitCountHigh_, length + 4);
    static const uint8_t kPadding[64] = {0x80};
    const uint32_t used = (bitCountLow_ >> 3) & 63u;
    // Fills up to 56 bytes modulo 64, leaving 8 for the length, and adds at least one byte. With 3
    // bytes used, 53 follow; with 60 used the length no longer fits, so 60 follow and run into
    // another block.
    const uint32_t padding = used < 56 ? 56 - used : 120 - used;
    Update(padding, kPadding);
    Update(8, length);
    for (int i = 0; i < 4; ++i) StoreLittleEndian(state_[i], digest_ + 4 * i);
    // Set last, since Update ignores its input once this is true, the padding included.
    finalised_ = true;
}

bool Md5Digest::HexDigest(char* out) const {
    if (!finalised_) return false;
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = kDigits[digest_[i] >> 4];
        out[2 * i + 1] = kDigits[digest_[i] & 15];
    }
    out[32] = 0;
    return true;
}

bool FileMd5Hex(const std::wstring& path, char out[33]) {
    // Emptied before anything can fail, so every false return leaves an empty string.
    out[0] = 0;
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    // The whole 64-bit size: a file of 4 GiB or more is hashed whole, not only
    // up to the remainder of its size modulo 4 GiB.
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0) return false;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kReadBlock]);
    if (!buffer) return false;

    Md5Digest digest;
    uint64_t remaining = static_cast<uint64_t>(size.QuadPart);
    while (remaining > 0) {
        DWORD read = 0;
        if (!::ReadFile(file.Get(), buffer.get(), kReadBlock, &read, nullptr) || read == 0) break;
        // A file that grows while it is read counts only up to its size above.
        const uint32_t counted = read < remaining ? read : static_cast<uint32_t>(remaining);
        digest.Update(counted, buffer.get());
        remaining -= counted;
    }
    digest.Final();
    return digest.HexDigest(out);
}

}  // namespace setup
