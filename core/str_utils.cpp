/*
 * Formats and converts text, splits stored paths, finds files by name or wildcard and reads lines.
 * The printf-style functions all end in StrVFormat, which prints again into a larger buffer when
 * the text did not fit. FileExists and FileFindFirst share ForEachMatch, which resolves the
 * folder, collects the matching names and offers them in sorted order until a visitor accepts one.
 * Functions that return a const char* from a string argument point into that string, so the
 * pointer lasts only until the string is changed or destroyed.
 */
#include "core/str_utils.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/time_utils.h"
#include "platform/paths.h"

// Prints into a separate buffer and assigns at the end, so an argument may point into the old text
// of out.
void StrVFormat(std::string& out, const char* format, va_list args) {
  if (format == nullptr) {
    out.clear();
    return;
  }
  std::size_t room = std::max<std::size_t>(10, out.capacity());
  std::vector<char> buf(room);
  for (;;) {
    va_list copy;
    // One print uses up a va_list, and a second pass may follow, so each pass works on its own
    // copy.
    va_copy(copy, args);
    const int n = std::vsnprintf(buf.data(), buf.size(), format, copy);
    va_end(copy);
    if (n < 0) {
      // An encoding error: keep what the bounded print wrote.
      buf.back() = '\0';
      break;
    }
    if (static_cast<std::size_t>(n) < buf.size()) break;
    // The count returned leaves out the terminator: a text of 25 characters needs 26 bytes, and
    // the next pass then fits.
    buf.resize(static_cast<std::size_t>(n) + 1);
  }
  out.assign(buf.data());
}

void StrFormat(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  StrVFormat(out, format, args);
  va_end(args);
}

std::string StrPrintf(const char* format, ...) {
  std::string out;
  va_list args;
  va_start(args, format);
  StrVFormat(out, format, args);
  va_end(args);
  return out;
}

std::string StrPrintfFormat(const char* format, ...) {
  std::string out;
  va_list args;
  va_start(args, format);
  StrVFormat(out, format, args);
  va_end(args);
  return out;
}

std::string RMat4Format(const double* m) {
  std::string out;
  if (m == nullptr) return out;
  for (int r = 0; r < 4; ++r)
    out += StrPrintf("%g, %g, %g, %g\n", m[4 * r], m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]);
  return out;
}

const char* StrAssignC(std::string& s, const char* text) {
  s.assign(text != nullptr ? text : "");
  return s.c_str();
}

const char* StrAppendC(std::string& s, const char* text) {
  if (text != nullptr) s.append(text);
  return s.c_str();
}

void StrAppend(std::string& s, const std::string& tail) { s.append(tail); }

char* StrCopyToBuf(char* buffer, const std::string& s) {
  if (buffer == nullptr) return nullptr;
  std::memcpy(buffer, s.c_str(), s.size() + 1);
  return buffer;
}

void StrCopyCut(char* buffer, std::size_t room, std::string_view text) {
  if (buffer == nullptr || room == 0) return;
  // One byte is kept for the terminator: with room 5, "abcdef" is cut to "abcd".
  const std::size_t n = text.size() < room - 1 ? text.size() : room - 1;
  std::memmove(buffer, text.data(), n);  // the text may be the buffer's own
  buffer[n] = '\0';
}

char* StrCatToBuf(char* buffer, const std::string& s) {
  if (buffer == nullptr) return nullptr;
  // The buffer must already hold a terminated text, since its end is found with strlen; the extra
  // byte copied is the new terminator.
  std::memcpy(buffer + std::strlen(buffer), s.c_str(), s.size() + 1);
  return buffer;
}

std::string StrLower(std::string_view s) {
  std::string out(s);
  // The cast matters for bytes above 0x7F, which are negative where char is signed and not valid
  // arguments to tolower.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int StrToInt(const std::string& s) { return std::atoi(s.c_str()); }

double StrToDouble(const std::string& s) { return std::atof(s.c_str()); }

const char* StrTextOrNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

int StrResize(std::string& s, std::size_t n) {
  s.resize(n, '\0');
  return s.size() == n ? 0 : 1;
}

std::string StrLeft(const std::string& s, std::size_t n) { return s.substr(0, n); }

void StrAppendLine(std::string& s, const char* text) {
  if (text == nullptr) text = "";
  // An empty first line leaves no trace: appending "" and then "a" to an empty string gives "a",
  // not a line feed and "a".
  if (s.empty()) {
    s.assign(text);
  } else {
    s.push_back('\n');
    s.append(text);
  }
}

void TimeStamp24String(std::string& s) { s = TimeString24(); }

std::string CrLfNormalize(const std::string& s) {
  std::string out;
  out.reserve(s.size() + s.size() / 16);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\r') {
      // Skips the line feed of a pair, which would otherwise be written as a second line end.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string RemoveCR(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\r') out.push_back(c);
  return out;
}

std::string StrTrimmed(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t\r\n");
  // A text of blanks only has no start position, and substr would throw on npos.
  if (a == std::string::npos) return std::string();
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

void StrRemoveLineEnd(char* text) {
  // The text must not be null. Line ends are removed repeatedly, so "abc\r\n\r\n" becomes "abc".
  std::size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

// For "c:\data\film.v1.mat" the parts are "c:", "\data\", "film.v1" and ".mat", and the result is
// 16 + 8 + 4 + 2 = 30. A name such as ".cfg" counts as extension only and gives 2.
int SplitPath(const char* path, std::string* drive, std::string* folder, std::string* name,
              std::string* extension) {
  // The parts are gathered in locals and stored last, so path may point into one of the output
  // strings.
  std::string d, f, n, e;
  int found = 0;
  if (path != nullptr) {
    const std::string p(path);
    std::size_t pos = 0;
    const std::size_t colon = p.find(':');
    if (colon != std::string::npos) {
      d = p.substr(0, colon + 1);
      pos = colon + 1;
    }
    std::size_t last_sep = std::string::npos;
    for (std::size_t i = pos; i < p.size(); ++i)
      if (IsSeparator(p[i])) last_sep = i;
    if (last_sep != std::string::npos) {
      f = p.substr(pos, last_sep + 1 - pos);
      pos = last_sep + 1;
    }
    // The dot is sought only after the last separator, so a dot in a folder name does not start an
    // extension.
    const std::string rest = p.substr(pos);
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string::npos) {
      n = rest;
    } else {
      n = rest.substr(0, dot);
      e = rest.substr(dot);
    }
    if (!d.empty()) found += 16;
    if (!f.empty()) found += 8;
    if (!n.empty()) found += 4;
    if (!e.empty()) found += 2;
  }
  if (drive != nullptr) *drive = d;
  if (folder != nullptr) *folder = f;
  if (name != nullptr) *name = n;
  if (extension != nullptr) *extension = e;
  return found;
}

void PathDirS(std::string& out, const char* path) {
  std::string drive, folder;
  SplitPath(path, &drive, &folder, nullptr, nullptr);
  out = drive + folder;
}

void PathNameS(std::string& out, const char* path) {
  SplitPath(path, nullptr, nullptr, &out, nullptr);
}

namespace {

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Windows-style match of one name, ignoring case; "x.*" also matches "x".
bool NameMatches(const std::string& pattern, const char* name) {
  if (fnmatch(pattern.c_str(), name, FNM_CASEFOLD) == 0) return true;
  // Retries without the last two characters: "film.*" becomes "film", which matches a file that
  // has no extension.
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0)
    return fnmatch(pattern.substr(0, pattern.size() - 2).c_str(), name, FNM_CASEFOLD) == 0;
  return false;
}

// Calls visit(full path) for every entry matching the stored pattern, in
// name order, until it returns true. Returns whether it did.
template <typename Visit>
bool ForEachMatch(const char* stored, Visit visit) {
  if (stored == nullptr || *stored == '\0') return false;
  const std::string p(stored);
  std::size_t last_sep = p.find_last_of("\\/");
  std::string dir_stored;
  std::string pattern;
  if (last_sep == std::string::npos) {
    // "c:name" keeps its drive as the folder.
    const std::size_t colon = p.find(':');
    dir_stored = colon != std::string::npos ? p.substr(0, colon + 1) : std::string();
    pattern = colon != std::string::npos ? p.substr(colon + 1) : p;
  } else {
    dir_stored = p.substr(0, last_sep + 1);
    pattern = p.substr(last_sep + 1);
  }
  // Without a wildcard one stat settles the matter and the folder is not read.
  if (!HasWildcard(pattern)) {
    const std::string resolved = platform::ResolvePath(p);
    struct stat st;
    if (::stat(resolved.c_str(), &st) != 0) return false;
    return visit(resolved);
  }
  std::string dir = dir_stored.empty() ? std::string(".") : platform::ResolvePath(dir_stored);
  // The later dir.back() needs a non-empty string.
  if (dir.empty()) dir = ".";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    // These two entries would otherwise match a pattern such as "*".
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (NameMatches(pattern, e->d_name)) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  // readdir promises no order, so sorting makes the first match repeatable. The order goes by
  // bytes: "B.dat" comes before "a.dat".
  std::sort(names.begin(), names.end());
  if (dir.back() != '/') dir.push_back('/');
  for (const std::string& n : names)
    if (visit(dir + n)) return true;
  return false;
}

}  // namespace

bool FileExists(const char* path) {
  // Accepting the first match ends the search; a directory counts too, because its type is not
  // examined.
  return ForEachMatch(path, [](const std::string&) { return true; });
}

int FileAccessible(const char* path) {
  if (path == nullptr) return -1;
  return platform::PathExists(path) ? 0 : -1;
}

std::int64_t FileFindFirst(const char* pattern) {
  std::int64_t size = -1;
  ForEachMatch(pattern, [&size](const std::string& full) {
    struct stat st;
    // Returning false passes over an entry that cannot be examined, such as a dangling link, and
    // the search goes on to the next name.
    if (::stat(full.c_str(), &st) != 0) return false;
    // A directory reports 0, which keeps it apart from the -1 for no match.
    size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size);
    return true;
  });
  return size;
}

std::FILE* FileOpenS(const std::string& path, const char* mode) {
  return platform::OpenFile(path, mode);
}

const char* StrReadLine(std::string& s, int n, std::FILE* file) {
  if (file == nullptr || n < 1) {
    s.clear();
    return nullptr;
  }
  std::vector<char> buf(static_cast<std::size_t>(n), '\0');
  // A line longer than n - 1 characters is not lost: the rest stays in the file for the next call.
  if (std::fgets(buf.data(), n, file) == nullptr) {
    s.clear();
    return nullptr;
  }
  s.assign(buf.data());
  return s.c_str();
}

const char* ReadLineS(std::string& s, std::FILE* file) {
  s.clear();
  if (file == nullptr) return nullptr;
  std::vector<char> piece(20);
  if (std::fgets(piece.data(), static_cast<int>(piece.size()), file) == nullptr) return nullptr;
  s.assign(piece.data());
  // The first read takes up to 19 characters, the next up to 20 and the one after up to 40. The
  // loop ends at a line feed or at the end of the file, so a last line without a line feed is
  // still returned.
  while ((s.empty() || s.back() != '\n') && !std::feof(file)) {
    // Room for about as much again as has been read, so a long line costs
    // a logarithmic number of reads.
    piece.assign(s.size() + 2, '\0');
    if (std::fgets(piece.data(), static_cast<int>(piece.size()), file) == nullptr) break;
    s.append(piece.data());
  }
  return s.c_str();
}
