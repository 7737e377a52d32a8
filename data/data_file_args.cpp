/*
 * Looks up options in the shared remote argument text by plain substring search. The number, flag
 * and file-name readers all start from the position that the common lookup returns just past the
 * key. With no remote command running, that lookup reports each key as absent, so callers keep
 * their defaults.
 */
#include "data/data_file_args.h"

#include <cstdlib>
#include <cstring>

#include "core/remote_state.h"

namespace {

// Position just after the key in the argument text; npos when absent or no
// remote command runs.
std::size_t After(const char* key) {
  if (DDE_mode.load() == 0) return std::string::npos;
  const std::size_t p = DDE_Args.find(key);
  return p == std::string::npos ? p : p + std::strlen(key);
}

}  // namespace

bool DataArgHasKey(const char* key) { return After(key) != std::string::npos; }

bool DataArgDouble(const char* key, double& out) {
  const std::size_t p = After(key);
  if (p == std::string::npos) return false;
  out = std::strtod(DDE_Args.c_str() + p, nullptr);
  return true;
}

bool DataArgFlag(const char* name) {
  const std::size_t p = After(name);
  if (p == std::string::npos) return false;
  // "name=0" gives false, and so does a value that atoi cannot read as a number.
  if (p < DDE_Args.size() && DDE_Args[p] == '=') return std::atoi(DDE_Args.c_str() + p + 1) != 0;
  return true;
}

bool DataArgFileName(std::string& path) {
  std::size_t p = After("file=");
  if (p == std::string::npos) return false;
  // The position was found in the lower-cased text, so it fits the original-case text only while
  // both have the same length.
  const std::string& text = DDE_ArgsCase.size() == DDE_Args.size() ? DDE_ArgsCase : DDE_Args;
  while (p < text.size() && (text[p] == ' ' || text[p] == ':')) ++p;
  std::size_t end;
  if (p < text.size() && (text[p] == '"' || text[p] == '\'')) {
    const char quote = text[p++];
    end = text.find(quote, p);
    if (end == std::string::npos) end = text.size();
  } else {
    // An unquoted "file= a b.dat )" yields "a b.dat": inner spaces stay, trailing ones go.
    end = text.find_first_of(",)", p);
    if (end == std::string::npos) end = text.size();
    while (end > p && text[end - 1] == ' ') --end;
  }
  path = text.substr(p, end - p);
  return true;
}
