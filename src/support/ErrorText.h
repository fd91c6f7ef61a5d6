// The text of a Win32 or own result code for the log.
#pragma once

#include <cstdint>
#include <string>

namespace setup {

// The system's message for the code in the user's language, unchanged (its
// line end included); when the system has none, the code as a signed decimal.
std::wstring ErrorText(uint32_t code);

}  // namespace setup
