#include "platform/profile.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace platform {
namespace {

// One line of a profile file as it stood, with what it means.
struct Line {
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::string text;  // the line without its line end
  std::string name;  // section or key name, trimmed
  std::string value; // key value, trimmed
};

struct Parsed {
  std::vector<Line> lines;
  bool crlf = true;         // line end used when lines are added
  bool ends_with_eol = true;
  struct timespec mtime {};
  off_t size = -1;
};

std::mutex g_profile_mutex;  // guards the cache and serialises writers
std::map<std::string, std::shared_ptr<Parsed>> g_cache;
// Guarded by g_profile_mutex: the open batches and the files they changed, not yet
// written.
int g_batches = 0;
std::map<std::string, std::shared_ptr<Parsed>> g_pending;
std::size_t g_written = 0;
// Guarded by g_profile_mutex: while a batch is open, the stored names that
// named no file under any case when first looked for, with the path the
// search gave. A program that reads its settings before their first save
// asks for hundreds of keys of the missing file in one batch; the search in
// another case reads the whole folder, and it runs once a batch instead of
// once a key. The exact path is still looked at every time.
std::map<std::string, std::string> g_missing;

std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  std::size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool SameName(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

Line ParseLine(const std::string& text) {
  Line l;
  l.text = text;
  std::string t = Trim(text);
  if (t.empty() || t[0] == ';') return l;
  if (t[0] == '[') {
    std::size_t close = t.find(']');
    l.kind = Line::kSection;
    l.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return l;
  }
  std::size_t eq = t.find('=');
  if (eq == std::string::npos) return l;
  l.kind = Line::kKey;
  l.name = Trim(t.substr(0, eq));
  l.value = Trim(t.substr(eq + 1));
  return l;
}

// A file's path as ResolvePath gives it, with what stat says of the file.
// The settings are read a key at a time, thousands of times in a session:
// the path as stored names the file in all but the rare case, and its one
// stat serves both the path and the cache's check; the search for the
// file's name in another case runs only when that stat finds nothing.
struct Found {
  std::string path;
  bool exists = false;
  struct stat st {};
};

Found Find(const std::string& file) {
  Found f;
  f.path = MapPath(file);
  if (f.path.empty()) return f;
  const std::string mapped = f.path;
  f.exists = ::stat(f.path.c_str(), &f.st) == 0;
  if (f.exists) return f;
  if (auto known = g_missing.find(file); known != g_missing.end()) {
    f.path = known->second;
    f.exists = f.path != mapped && ::stat(f.path.c_str(), &f.st) == 0;
    return f;
  }
  f.path = ResolvePath(file);
  f.exists = !f.path.empty() && ::stat(f.path.c_str(), &f.st) == 0;
  if (!f.exists && g_batches > 0) g_missing[file] = f.path;
  return f;
}

// The parsed file, from the cache while the file is unchanged on disk.
std::shared_ptr<Parsed> Load(const Found& found) {
  const std::string& path = found.path;
  if (auto pending = g_pending.find(path); pending != g_pending.end()) return pending->second;
  const struct stat& st = found.st;
  const bool exists = found.exists;
  auto it = g_cache.find(path);
  if (it != g_cache.end()) {
    const Parsed& p = *it->second;
    if (!exists && p.size == -1) return it->second;
    if (exists && p.size == st.st_size && p.mtime.tv_sec == st.st_mtim.tv_sec &&
        p.mtime.tv_nsec == st.st_mtim.tv_nsec)
      return it->second;
  }
  auto parsed = std::make_shared<Parsed>();
  if (exists) {
    parsed->size = st.st_size;
    parsed->mtime = st.st_mtim;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      std::string data;
      char buf[65536];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
      std::fclose(f);
      parsed->crlf = data.find('\n') == std::string::npos || data.find("\r\n") != std::string::npos;
      parsed->ends_with_eol = data.empty() || data.back() == '\n';
      std::size_t pos = 0;
      while (pos < data.size()) {
        std::size_t nl = data.find('\n', pos);
        std::string text = data.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        parsed->lines.push_back(ParseLine(text));
        if (nl == std::string::npos) break;
        pos = nl + 1;
      }
    }
  }
  g_cache[path] = parsed;
  return parsed;
}

// Index of the first header of the section, or -1.
long FindSection(const Parsed& p, const char* section) {
  for (std::size_t i = 0; i < p.lines.size(); ++i)
    if (p.lines[i].kind == Line::kSection && SameName(p.lines[i].name, section))
      return static_cast<long>(i);
  return -1;
}

// One past the last line of the section that starts at header.
std::size_t SectionEnd(const Parsed& p, long header) {
  std::size_t i = static_cast<std::size_t>(header) + 1;
  while (i < p.lines.size() && p.lines[i].kind != Line::kSection) ++i;
  return i;
}

// The section's end is found once, not at every line: a key read looked for
// the end again at each line of its section (quadratic in its length).
long FindKey(const Parsed& p, long header, const char* key) {
  if (header < 0) return -1;
  for (std::size_t i = static_cast<std::size_t>(header) + 1, end = SectionEnd(p, header); i < end;
       ++i)
    if (p.lines[i].kind == Line::kKey && SameName(p.lines[i].name, key)) return static_cast<long>(i);
  return -1;
}

// Copies a list of names, each ended by '\0' and the list by another '\0',
// as much as room allows; returns the characters copied without the last '\0'.
std::size_t CopyList(const std::vector<std::string>& names, char* buf, std::size_t room) {
  if (room == 0 || buf == nullptr) return 0;
  if (room == 1) {
    buf[0] = '\0';
    return 0;
  }
  std::size_t pos = 0;
  for (const std::string& n : names) {
    if (pos + n.size() + 2 > room) {
      // Cut the name that does not fit, keeping the double terminator. When
      // the names so far fill the room to one byte (pos == room - 1), nothing
      // of this name fits: the last name's terminator and one more end it.
      if (pos + 2 <= room) {
        const std::size_t fit = room - 2 - pos;
        std::memcpy(buf + pos, n.data(), fit);
        pos += fit;
        buf[pos] = '\0';
        buf[pos + 1] = '\0';
      } else {
        buf[room - 1] = '\0';
      }
      return room - 2;
    }
    std::memcpy(buf + pos, n.data(), n.size());
    pos += n.size();
    buf[pos++] = '\0';
  }
  buf[pos] = '\0';
  return pos;
}

std::size_t CopyText(const std::string& text, char* buf, std::size_t room) {
  if (room == 0 || buf == nullptr) return 0;
  std::size_t n = text.size() < room - 1 ? text.size() : room - 1;
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
  return n;
}

bool Save(const std::string& path, Parsed& p) {
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) return false;
  const char* eol = p.crlf ? "\r\n" : "\n";
  std::string data;
  for (std::size_t i = 0; i < p.lines.size(); ++i) {
    data += p.lines[i].text;
    if (i + 1 < p.lines.size() || p.ends_with_eol) data += eol;
  }
  std::string error;
  std::unique_ptr<AtomicFile> f = AtomicFile::Create(path, "wb", AtomicFile::Links::kFollow, error);
  if (f == nullptr) return false;
  const bool written = std::fwrite(data.data(), 1, data.size(), f->stream()) == data.size();
  if (!written || !f->Commit(error)) return false;
  g_cache.erase(path);  // the next read parses what was written
  ++g_written;
  return true;
}

// Saves the edited file, or keeps it for the end of the open batch.
bool Store(const std::string& path, Parsed& p) {
  if (g_batches == 0) return Save(path, p);
  g_pending[path] = std::make_shared<Parsed>(std::move(p));
  return true;
}

// A key's value in the section whose header line is given, or the default
// without its trailing blanks. The caller holds g_profile_mutex.
std::string ValueOrDefault(const Parsed& p, long header, const char* key, const char* def) {
  const long k = FindKey(p, header, key);
  if (k >= 0) return p.lines[static_cast<std::size_t>(k)].value;
  std::string d = def != nullptr ? def : "";
  while (!d.empty() && d.back() == ' ') d.pop_back();
  return d;
}

}  // namespace

std::size_t ProfileGetString(const char* section, const char* key, const char* def,
                             char* buf, std::size_t room, const std::string& file) {
  std::lock_guard<std::mutex> lock(g_profile_mutex);
  auto p = Load(Find(file));
  if (section == nullptr) {
    std::vector<std::string> names;
    for (const Line& l : p->lines)
      if (l.kind == Line::kSection) names.push_back(l.name);
    return CopyList(names, buf, room);
  }
  long header = FindSection(*p, section);
  if (key == nullptr) {
    std::vector<std::string> names;
    if (header >= 0)
      for (std::size_t i = static_cast<std::size_t>(header) + 1, end = SectionEnd(*p, header);
           i < end; ++i)
        if (p->lines[i].kind == Line::kKey) names.push_back(p->lines[i].name);
    return CopyList(names, buf, room);
  }
  return CopyText(ValueOrDefault(*p, header, key, def), buf, room);
}

std::string ProfileGet(const char* section, const char* key, const char* def,
                       const std::string& file, std::size_t room) {
  if (section == nullptr || key == nullptr) {
    // A list of names, each ended by '\0': cut as the buffer form cuts it.
    std::vector<char> buf(room + 1, '\0');
    std::size_t n = ProfileGetString(section, key, def, buf.data(), room, file);
    return std::string(buf.data(), n);
  }
  // One value, taken as it stands: the buffer form's room-sized copy cost
  // more than the lookup, and the settings are read a key at a time.
  std::string value;
  {
    std::lock_guard<std::mutex> lock(g_profile_mutex);
    auto p = Load(Find(file));
    value = ValueOrDefault(*p, FindSection(*p, section), key, def);
  }
  if (room == 0) return {};
  if (value.size() > room - 1) value.resize(room - 1);
  return value;
}

bool ProfileWriteString(const char* section, const char* key, const char* value,
                        const std::string& file) {
  if (section == nullptr) return false;
  std::lock_guard<std::mutex> lock(g_profile_mutex);
  const Found found = Find(file);
  const std::string& path = found.path;
  Parsed p = *Load(found);  // edit a copy; the cache keeps the old until saved
  long header = FindSection(p, section);
  if (key == nullptr) {
    if (header < 0) return true;
    p.lines.erase(p.lines.begin() + header, p.lines.begin() + static_cast<long>(SectionEnd(p, header)));
    return Store(path, p);
  }
  long k = FindKey(p, header, key);
  if (value == nullptr) {
    if (k < 0) return true;
    p.lines.erase(p.lines.begin() + k);
    return Store(path, p);
  }
  Line entry = ParseLine(std::string(key) + "=" + value);
  if (k >= 0) {
    p.lines[static_cast<std::size_t>(k)] = entry;
  } else if (header >= 0) {
    // After the section's last key, so blank lines and comments that close
    // the section stay where they are.
    std::size_t at = static_cast<std::size_t>(header) + 1;
    for (std::size_t i = at, end = SectionEnd(p, header); i < end; ++i)
      if (p.lines[i].kind == Line::kKey) at = i + 1;
    p.lines.insert(p.lines.begin() + static_cast<long>(at), entry);
  } else {
    if (!p.lines.empty() && !Trim(p.lines.back().text).empty()) p.lines.push_back(Line{});
    p.lines.push_back(ParseLine(std::string("[") + section + "]"));
    p.lines.push_back(entry);
    p.ends_with_eol = true;
  }
  return Store(path, p);
}

std::size_t ProfileGetSection(const char* section, char* buf, std::size_t room,
                              const std::string& file) {
  if (section == nullptr) return CopyList({}, buf, room);
  std::lock_guard<std::mutex> lock(g_profile_mutex);
  auto p = Load(Find(file));
  std::vector<std::string> entries;
  long header = FindSection(*p, section);
  if (header >= 0)
    for (std::size_t i = static_cast<std::size_t>(header) + 1, end = SectionEnd(*p, header);
         i < end; ++i)
      if (p->lines[i].kind == Line::kKey) entries.push_back(p->lines[i].name + "=" + p->lines[i].value);
  return CopyList(entries, buf, room);
}

void ProfileFlushCache() {
  std::lock_guard<std::mutex> lock(g_profile_mutex);
  g_cache.clear();
  g_missing.clear();
}

ProfileBatch::ProfileBatch() {
  std::lock_guard<std::mutex> lock(g_profile_mutex);
  ++g_batches;
}

ProfileBatch::~ProfileBatch() { End(); }

bool ProfileBatch::End() {
  if (!open_) return true;
  open_ = false;
  std::lock_guard<std::mutex> lock(g_profile_mutex);
  if (--g_batches > 0) return true;
  g_missing.clear();
  bool ok = true;
  std::map<std::string, std::shared_ptr<Parsed>> pending;
  pending.swap(g_pending);
  for (auto& [path, parsed] : pending) ok = Save(path, *parsed) && ok;
  return ok;
}

std::size_t ProfileFilesWritten() {
  std::lock_guard<std::mutex> lock(g_profile_mutex);
  return g_written;
}

}  // namespace platform
