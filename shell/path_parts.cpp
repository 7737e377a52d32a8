/*
 * Splits a path at one separator index that both public functions share, so folder, separator and
 * name add up to the whole path.
 */
#include "shell/path_parts.h"

namespace {

// Index of the separator, or npos.
std::size_t SeparatorIndex(const std::string& path) {
  if (path.size() < 2) return std::string::npos;
  std::size_t sep = std::string::npos;
  const std::size_t colon = path.rfind(':');
  // Starting at 1 keeps a leading slash from counting: "\name" has no folder part.
  std::size_t from = 1;
  if (colon != std::string::npos && colon >= 1) {
    sep = colon;
    from = colon + 1;
  }
  const std::size_t slash = path.find_last_of("\\/");
  // In "C:name" no slash follows the colon, so the colon at 1 stays: "C" and "name".
  if (slash != std::string::npos && slash >= from) sep = slash;
  return sep;
}

}  // namespace

std::string PathFolderPart(const std::string& path) {
  const std::size_t sep = SeparatorIndex(path);
  return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

std::string PathFilePart(const std::string& path) {
  const std::size_t sep = SeparatorIndex(path);
  return sep == std::string::npos ? path : path.substr(sep + 1);
}
