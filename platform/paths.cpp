#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/program_folder.h"

namespace platform {
namespace {

// The folder a Windows installation kept its files in. Stored paths below it
// ("c:\zolta32\dat") mean the same folder under our program folder.
constexpr const char* kWindowsProgramFolder = "/zolta32/";

bool Exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

std::vector<std::string> SplitComponents(const std::string& p) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : p) {
    if (c == '/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// The entry of folder whose name equals name ignoring case, or "".
std::string FindIgnoringCase(const std::string& folder, const std::string& name) {
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (d == nullptr) return "";
  std::string found;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// Text-mode stream: translates line ends between the program ('\n') and the
// file ("\r\n") over an underlying binary stream.
struct TextCookie {
  std::FILE* raw;
  bool pending_cr = false;  // a '\r' read at the end of the last chunk
};

ssize_t TextRead(void* c, char* buf, size_t size) {
  auto* t = static_cast<TextCookie*>(c);
  size_t out = 0;
  while (out < size) {
    int ch = std::fgetc(t->raw);
    if (ch == EOF) {
      if (t->pending_cr) {
        buf[out++] = '\r';
        t->pending_cr = false;
      }
      break;
    }
    if (t->pending_cr) {
      t->pending_cr = false;
      if (ch != '\n') {
        buf[out++] = '\r';
        if (out == size) {
          std::ungetc(ch, t->raw);
          break;
        }
      }
    }
    if (ch == '\r') {
      t->pending_cr = true;
      continue;
    }
    buf[out++] = static_cast<char>(ch);
    if (ch == '\n') break;  // hand lines over promptly
  }
  if (out == 0 && std::ferror(t->raw)) return -1;
  return static_cast<ssize_t>(out);
}

ssize_t TextWrite(void* c, const char* buf, size_t size) {
  auto* t = static_cast<TextCookie*>(c);
  for (size_t i = 0; i < size; ++i) {
    if (buf[i] == '\n' && std::fputc('\r', t->raw) == EOF) return -1;
    if (std::fputc(buf[i], t->raw) == EOF) return -1;
  }
  return static_cast<ssize_t>(size);
}

int TextSeek(void* c, off64_t* offset, int whence) {
  auto* t = static_cast<TextCookie*>(c);
  t->pending_cr = false;
  if (fseeko(t->raw, *offset, whence) != 0) return -1;
  *offset = ftello(t->raw);
  return 0;
}

int TextClose(void* c) {
  auto* t = static_cast<TextCookie*>(c);
  int r = std::fclose(t->raw);
  delete t;
  return r;
}

}  // namespace

std::string MapPath(const std::string& stored) {
  std::string p = stored;
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
    p.erase(0, 2);
    const std::size_t n = std::strlen(kWindowsProgramFolder);
    if (p.size() >= n - 1 && ::strncasecmp(p.c_str(), kWindowsProgramFolder, n - 1) == 0 &&
        (p.size() == n - 1 || p[n - 1] == '/')) {
      std::string rest = p.size() > n ? p.substr(n) : "";
      return ProgramFolder() + rest;
    }
  }
  return p;
}

std::string ResolvePath(const std::string& stored) {
  std::string mapped = MapPath(stored);
  if (mapped.empty() || Exists(mapped)) return mapped;
  const bool absolute = mapped.front() == '/';
  std::string built = absolute ? "/" : "";
  const std::vector<std::string> parts = SplitComponents(mapped);
  std::size_t first = 0;
  // A file that does not exist yet in a folder that does (a program's
  // settings before their first save) is the common case: when the folder
  // as written is there, every folder on its way is there as written too
  // (the kernel walked each to reach it), so only the last name is
  // searched; the walk below would find each folder unchanged, one stat
  // each.
  if (parts.size() > 1) {
    std::string folder = built;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) folder += parts[i] + "/";
    if (Exists(folder)) {
      built = std::move(folder);
      first = parts.size() - 1;
    }
  }
  for (std::size_t i = first; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string candidate = built + part;
    if (!Exists(candidate)) {
      std::string match = FindIgnoringCase(built.empty() ? "." : built, part);
      if (!match.empty()) candidate = built + match;
    }
    built = candidate + "/";
  }
  if (!built.empty() && built.back() == '/' && mapped.back() != '/') built.pop_back();
  return built;
}

namespace {

// Opens a regular file for reading without ever blocking: a pipe or device
// would hold the caller (and the command interpreter) for good.
std::FILE* OpenRegularForReading(const std::string& path, const std::string& mode) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EACCES;
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, mode.c_str());
  if (f == nullptr) ::close(fd);
  return f;
}

}  // namespace

std::FILE* OpenFile(const std::string& stored, const char* mode) {
  if (mode == nullptr) return nullptr;
  std::string raw_mode;
  bool binary = false;
  for (const char* m = mode; *m != '\0'; ++m) {
    if (*m == 't') continue;
    if (*m == 'b') binary = true;
    raw_mode += *m;
  }
  if (!binary) raw_mode += 'b';
  const std::string path = ResolvePath(stored);
  std::FILE* f = nullptr;
  if (raw_mode[0] == 'r' && raw_mode.find('+') == std::string::npos) {
    f = OpenRegularForReading(path, raw_mode);
  } else {
    // An existing target that is not a regular file (a folder, a pipe, a
    // device) is refused before the open could wait on it or truncate it.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      errno = EACCES;
      return nullptr;
    }
    f = std::fopen(path.c_str(), raw_mode.c_str());
  }
  if (f == nullptr || binary) return f;
  auto* cookie = new TextCookie{f};
  cookie_io_functions_t io{TextRead, TextWrite, TextSeek, TextClose};
  // The cookie stream must not translate again: open it in binary form.
  std::string cookie_mode;
  for (char c : raw_mode)
    if (c != 'b') cookie_mode += c;
  std::FILE* text = ::fopencookie(cookie, cookie_mode.c_str(), io);
  if (text == nullptr) {
    std::fclose(f);
    delete cookie;
  }
  return text;
}

bool PathExists(const std::string& stored) { return Exists(ResolvePath(stored)); }

int MakeFolder(const std::string& stored) {
  std::string p = ResolvePath(stored);
  if (::mkdir(p.c_str(), 0777) == 0) return 0;
  return errno == EEXIST ? 1 : -1;
}

namespace {
std::mutex g_folder_mutex;
std::string g_current_folder;  // mapped, ends in '/'; empty: the data folder
}  // namespace

std::string CurrentFolder() {
  {
    std::lock_guard<std::mutex> lock(g_folder_mutex);
    if (!g_current_folder.empty()) return g_current_folder;
  }
  const std::string data = ProgramFolder() + "dat/";
  std::error_code ec;
  std::filesystem::create_directories(data, ec);
  return data;
}

std::string InCurrentFolder(const std::string& stored) {
  const std::string mapped = MapPath(stored);
  if (!mapped.empty() && mapped.front() == '/') return stored;
  return CurrentFolder() + mapped;
}

bool SetCurrentFolder(const std::string& stored) {
  std::string folder = ResolvePath(InCurrentFolder(stored));
  if (folder.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder, ec)) return false;
  folder = std::filesystem::path(folder).lexically_normal().string();
  if (folder.back() != '/') folder += '/';
  std::lock_guard<std::mutex> lock(g_folder_mutex);
  g_current_folder = folder;
  return true;
}

void ResetCurrentFolderForTests() {
  std::lock_guard<std::mutex> lock(g_folder_mutex);
  g_current_folder.clear();
}

}  // namespace platform
