// SHA-256 (FIPS 180-4) of bytes in memory and of a file, as lower-case
// hexadecimal text. The update images the program sends to the controller
// are checked with it against the manifest shipped beside them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

std::string Sha256Hex(const void* data, std::size_t n);
// The digest of a file's bytes; false when it cannot be read.
bool Sha256File(const std::string& path, std::string* hex);

}  // namespace platform
