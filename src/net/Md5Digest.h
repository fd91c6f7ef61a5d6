// The MD5 message digest of RFC 1321, computed incrementally, and the digest
// of a whole file as lowercase hexadecimal text.
#pragma once

#include <cstdint>
#include <string>

namespace setup {

class Md5Digest {
public:
    Md5Digest() { Init(); }

    // RFC 1321's initial chaining values, nothing fed, not finalised.
    void Init();
    // Feeds count bytes; ignored once finalised.
    void Update(uint32_t count, const void* data);
    // Pads, appends the bit count and stores the digest; ignored once finalised.
    void Final();
    // 32 lowercase hexadecimal digits and a zero byte into out (33 bytes);
    // false, writing nothing, before Final.
    bool HexDigest(char* out) const;

    const uint8_t* Digest() const { return digest_; }

private:
    void Transform(const uint8_t* block);

    uint32_t state_[4];
    uint32_t bitCountLow_;
    uint32_t bitCountHigh_;
    uint8_t buffer_[64];
    uint8_t digest_[16];
    bool finalised_;
};

// The digest of the file's whole content into out (33 bytes). False, with out
// empty, when the file cannot be opened or read, is empty, or no buffer can be
// had. A read that fails part-way ends the digest there (still true). Only
// the bytes the file had when its size was taken count.
bool FileMd5Hex(const std::wstring& path, char out[33]);

}  // namespace setup
