// The recent-file lists: the files last used of four kinds (experimental
// data, models, material files and environments), the most recent first,
// kept in the settings file and offered at the end of their menus. A list
// is written back to the settings file at once whenever it changes.
#pragma once
#include <array>
#include <string>

#include "platform/menu.h"

struct RecentList {
  int maximum = 20;            // largest number of entries kept, 0..20
  int count = 0;               // entries in use
  std::string default_ext;     // appended after a '.' to an entry without one
  std::array<std::string, 21> entries{};  // full paths, most recent first
};

inline constexpr int kRecentMaxEntries = 20;
inline constexpr std::size_t kRecentEntryRoom = 999;  // characters of one entry

extern RecentList RecentExp;    // "Exp", "recent", "dat"
extern RecentList RecentMod;    // "Mod", "recentmod", "mod"
extern RecentList RecentLayer;  // "Mod", "recentlayer", "mat"
extern RecentList RecentEnv;    // "DRUX", "recent", "env"

// Reads or writes the list in the current settings direction.
void RecentList_Exchange(RecentList& list, const char* section, const char* prefix);
// Puts a file at the top of the list (the folder of folder_source, the
// file name of file_source) and writes all four lists to the settings file.
// Returns the new count.
int RecentList_Add(RecentList& list, const std::string& folder_source,
                   const std::string& file_source);
// Appends the entries to a menu from command `first` on; numbered entries
// read "&1 path" .. "&9 path", later ones the bare path. Returns the count
// appended.
int RecentList_AppendMenu(const RecentList& list, HMENU menu, int first, bool numbered,
                          bool separator_first);

// Adds every entry to a list box; returns the count.
int RecentList_FillListBox(const RecentList& list, HWND list_box);

// Empties the four lists with their default extensions (tests).
void ResetRecentLists();
