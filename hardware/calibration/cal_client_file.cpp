/*
 * Turns the file name a command gives under a key into a path, or refuses it with a reason. The
 * name is first judged as text, for its form and its parts. Then the file system is asked about
 * each folder along it and about its last entry. The path is set only after every check has
 * passed, and no file is opened here.
 */
#include "hardware/calibration/cal_client_file.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "core/save_targets.h"
#include "core/str_utils.h"
#include "remote/dde_args.h"

namespace {

// The names Windows gives its devices ("nul", "com1.txt" ...): opening
// one reaches the device, whatever the folder or the extension.
bool CalDeviceName(const std::string& part) {
  // Only the text before the first dot counts, in lower case: "NUL.tar.gz" is compared as "nul".
  // Of the numbered ports com1 to com9 and lpt1 to lpt9 match; "com10" does not.
  std::string base = part.substr(0, part.find('.'));
  for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* d : {"con", "prn", "aux", "nul", "clock$", "conin$", "conout$"})
    if (base == d) return true;
  return base.size() == 4 && (base.rfind("com", 0) == 0 || base.rfind("lpt", 0) == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

// The reason a client's name is refused, or null.
const char* CalNameRefusal(const std::string& named) {
  // Reads the first character, so the caller must have turned away an empty name. A letter and a
  // colon, as in "c:x", is a drive.
  if (named[0] == '/' || named[0] == '\\' ||
      (named.size() > 1 && named[1] == ':' && std::isalpha(static_cast<unsigned char>(named[0]))))
    return "is not a relative name";
  // Both slashes separate parts, whatever the platform. Only a part that is exactly ".." is
  // refused; "a..b" passes.
  std::size_t start = 0;
  while (start <= named.size()) {
    std::size_t end = named.find_first_of("/\\", start);
    if (end == std::string::npos) end = named.size();
    const std::string part = named.substr(start, end - start);
    if (part == "..") return "leaves its folder";
    if (CalDeviceName(part)) return "names a device";
    start = end + 1;
  }
  return nullptr;
}

}  // namespace

bool CalClientFile(const char* key, std::string* path, std::string* error) {
  path->clear();
  error->clear();
  if (!DDE_HasKey(key)) return false;
  std::string named;
  if (!DDE_GetFileName(named, key) || named.empty()) {
    *error = StrPrintf("%s names no file.", key);
    return false;
  }
  if (const char* why = CalNameRefusal(named)) {
    *error = StrPrintf("%s <%s> %s.", key, named.c_str(), why);
    return false;
  }
  // A link anywhere along the name could lead out of the folder.
  struct stat st;
  // For "a/b/c.txt" this looks at "a" and then "a/b"; the last entry is left to the check below. A
  // folder that lstat cannot find is passed over.
  for (std::size_t at = named.find_first_of("/\\"); at != std::string::npos;
       at = named.find_first_of("/\\", at + 1)) {
    const std::string folder = RemoteFilePath(named.substr(0, at));
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      *error = StrPrintf("%s <%s> goes through a link.", key, named.c_str());
      return false;
    }
  }
  const std::string full = RemoteFilePath(named);
  // lstat does not follow a link, so a link as last entry is no regular file and is refused here.
  // A name that does not exist yet passes, as it must for a file still to be written.
  if (::lstat(full.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    *error = StrPrintf("%s <%s> is not a plain file.", key, named.c_str());
    return false;
  }
  *path = full;
  return true;
}
