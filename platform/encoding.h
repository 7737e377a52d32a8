// Text inside the program is single-byte Windows Western (code page 1252).
// These convert at the few boundaries that need UTF-8 (D-Bus, the screen).
#pragma once
#include <string>
#include <string_view>

namespace platform {

// Code page 1252 bytes to UTF-8. Bytes that 1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to U+0081 etc., so nothing is lost.
std::string Cp1252ToUtf8(std::string_view text);

// UTF-8 to code page 1252; characters 1252 cannot hold become '?', and
// malformed UTF-8 bytes are taken as 1252 bytes.
std::string Utf8ToCp1252(std::string_view text);

}  // namespace platform
