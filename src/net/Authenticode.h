// Whether a downloaded file carries a valid Authenticode signature, through
// WinVerifyTrust (bound at first use from the system folder).
#pragma once

#include <cstdint>
#include <string>

namespace setup {

// 0 when the signature verifies (generic verify action, no UI, no online
// revocation check); otherwise WinVerifyTrust's answer, such as
// TRUST_E_NOSIGNATURE or TRUST_E_BAD_DIGEST, or the error of binding it.
uint32_t VerifyFileSignature(const std::wstring& path);

}  // namespace setup
