/*
 * Keeps four lists of file paths, newest first, and moves them between memory, the settings file,
 * menus and list boxes. RecentList_Add builds an entry, brings it to the front and then passes all
 * four lists through RecentList_Exchange with the shared settings direction forced to writing. The
 * same exchange fills the lists when the direction is 0. Menus and list boxes show entries 0 to
 * count - 1, so the used entries must stay together at the front.
 */
#include "shell/recent_files.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

#include "core/dialog_helpers.h"
#include "core/profile_files.h"
#include "core/settings_target.h"
#include "platform/profile.h"
#include "platform/ui/messages.h"
#include "shell/settings.h"

RecentList RecentExp{20, 0, "dat", {}};
RecentList RecentMod{20, 0, "mod", {}};
RecentList RecentLayer{20, 0, "mat", {}};
RecentList RecentEnv{20, 0, "env", {}};

namespace {

// The sizes are compared first, so a path that is only the beginning of another does not match it.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

}  // namespace

void RecentList_Exchange(RecentList& list, const char* section, const char* prefix) {
  char key[64];
  // Clamped before the exchange for the value that may be written, and again after it for the
  // value that may have been read; the second clamp also keeps the loops inside the entries array.
  list.maximum = std::clamp(list.maximum, 0, kRecentMaxEntries);
  std::snprintf(key, sizeof key, "%smax", prefix);
  SettingsXchgInt(section, key, "", &list.maximum);
  list.maximum = std::clamp(list.maximum, 0, kRecentMaxEntries);
  if (list.maximum <= 0) {
    list.count = 0;
    return;
  }
  const bool reading = SettingsDirection.load() == 0;
  for (int i = 1; i <= list.maximum; ++i) {
    auto& entry = list.entries[static_cast<std::size_t>(i - 1)];
    if (reading) entry.clear();
    std::snprintf(key, sizeof key, "%s%d", prefix, i);
    SettingsXchgTextLong(section, key, "", entry);
  }
  // Keys left empty in the file must not leave holes in the list.
  int n = 0;
  // Entries "a", "", "c" become "a", "c" with a count of 2.
  for (int i = 0; i < list.maximum; ++i) {
    auto& entry = list.entries[static_cast<std::size_t>(i)];
    if (entry.empty()) continue;
    if (n != i) {
      list.entries[static_cast<std::size_t>(n)] = entry;
      entry.clear();
    }
    ++n;
  }
  list.count = n;
}

int RecentList_Add(RecentList& list, const std::string& folder_source,
                   const std::string& file_source) {
  if (list.maximum < 1) {
    list.maximum = 0;
    list.count = 0;
    return 0;
  }
  list.count = std::clamp(list.count, 0, list.maximum);

  PathParts_Class parts;
  const std::string folder = parts.GetPathDir(folder_source.c_str(), 500);
  const std::string name = parts.GetPathFile(file_source.c_str(), 500);
  // A file without a folder stays a bare name rather than one at the root.
  std::string entry = folder.empty() ? name : folder + "\\" + name;
  if (entry.find('.') == std::string::npos) entry += "." + list.default_ext;
  // Cut before the search below, so that an overlong path still matches its stored, equally cut
  // form.
  if (entry.size() > kRecentEntryRoom) entry.resize(kRecentEntryRoom);

  int found = -1;
  for (int i = 0; i < list.count; ++i) {
    if (SameIgnoringCase(list.entries[static_cast<std::size_t>(i)], entry)) {
      found = i;
      break;
    }
  }
  // Adding "c" again to "a", "b", "c" gives last = 2 and the order "c", "a", "b". A new path in a
  // full list of 20 gives last = 19, and the oldest entry is overwritten.
  int last = found;  // the entries before it move down one place
  if (found < 0) {
    if (list.count < list.maximum) ++list.count;
    last = list.count - 1;
  }
  // Goes from the back, so each entry is copied on before it is overwritten.
  for (int i = last; i > 0; --i)
    list.entries[static_cast<std::size_t>(i)] = list.entries[static_cast<std::size_t>(i - 1)];
  list.entries[0] = entry;

  // The direction is shared state: it is saved here and put back after the writes, so a caller in
  // the middle of reading goes on reading.
  const int direction = SettingsDirection.load();
  SettingsFilePath = SettingsFileName();
  SettingsMakeWritable();
  SettingsDirection = 1;
  platform::ProfileBatch batch;  // the four lists in one save
  RecentList_Exchange(RecentExp, "Exp", "recent");
  RecentList_Exchange(RecentMod, "Mod", "recentmod");
  RecentList_Exchange(RecentLayer, "Mod", "recentlayer");
  RecentList_Exchange(RecentEnv, "DRUX", "recent");
  SettingsDirection = direction;
  return list.count;
}

int RecentList_AppendMenu(const RecentList& list, HMENU menu, int first, bool numbered,
                          bool separator_first) {
  if (list.maximum <= 0 || list.count <= 0) return 0;
  if (separator_first) platform::AppendMenu(menu, platform::MF_SEPARATOR, 0, "");
  for (int i = 0; i < list.count; ++i) {
    const std::string& path = list.entries[static_cast<std::size_t>(i)];
    std::string text = path;
    // The "&" makes the digit the menu's access key, which works for one digit only, hence the
    // limit of nine.
    if (numbered && i < 9) text = "&" + std::to_string(i + 1) + " " + path;
    platform::AppendMenu(menu, platform::MF_STRING, static_cast<std::uintptr_t>(first + i), text);
  }
  return list.count;
}

int RecentList_FillListBox(const RecentList& list, HWND list_box) {
  for (int i = 0; i < list.count; ++i)
    platform::SendMessage(list_box, LB_ADDSTRING, 0,
                          reinterpret_cast<LPARAM>(list.entries[static_cast<std::size_t>(i)].c_str()));
  return list.count;
}

void ResetRecentLists() {
  RecentExp = RecentList{20, 0, "dat", {}};
  RecentMod = RecentList{20, 0, "mod", {}};
  RecentLayer = RecentList{20, 0, "mat", {}};
  RecentEnv = RecentList{20, 0, "env", {}};
}
