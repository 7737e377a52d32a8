// The profile (INI) file engine with the semantics the program relies on:
// a default for a missing key, room counts that include the terminator,
// case-insensitive section and key names, values returned verbatim (a
// trailing "; comment" included), a null key listing the keys of a section,
// a null section listing the sections, writes in place that keep every other
// line, a null value deleting a key and a null key deleting a section.
// Files are parsed once and cached until they change on disk or are written;
// writes go through a temporary file and a rename, under one writer lock.
// Paths are stored paths (see paths.h).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// Reads section/key into buf (room bytes including the terminator) and
// returns the number of characters copied, without the terminator.
// - key == nullptr: the key names of the section, each ended by '\0', the
//   list ended by a second '\0' (cut to fit room, keeping the double '\0').
// - section == nullptr: the section names in the same form.
// - missing file, section or key: the default (nullptr taken as ""), with
//   trailing blanks removed, cut to room - 1.
// Surrounding blanks of a value in the file are removed; the rest is verbatim.
std::size_t ProfileGetString(const char* section, const char* key, const char* def,
                             char* buf, std::size_t room, const std::string& file);

// Convenience: the value as a std::string, with the same rules and a room.
std::string ProfileGet(const char* section, const char* key, const char* def,
                       const std::string& file, std::size_t room = 3000);

// Writes a key. value == nullptr deletes the key; key == nullptr deletes the
// section. A missing section is appended; a missing file is created.
// Returns true on success (false when the file cannot be written).
bool ProfileWriteString(const char* section, const char* key, const char* value,
                        const std::string& file);

// The whole section as "key=value" entries, each ended by '\0', the list
// ended by '\0'; returns the count of characters copied.
std::size_t ProfileGetSection(const char* section, char* buf, std::size_t room,
                              const std::string& file);

// Drops every cached parse (tests that edit files behind the engine's back).
void ProfileFlushCache();

// While a batch is open (on any thread), writes change the engine's copy of
// each file and reads see them; when the last open batch ends, each file
// they changed is written once. A program that saves many keys in a row
// (its settings at exit) so rewrites its file once instead of once a key.
// Writes during a batch report success; End reports whether every file was
// written. A file that is not there is looked for in another case once a
// batch (the path as written on every read): a file that appears under
// another case meanwhile is seen once the batch has ended.
class ProfileBatch {
 public:
  ProfileBatch();
  ~ProfileBatch();
  ProfileBatch(const ProfileBatch&) = delete;
  ProfileBatch& operator=(const ProfileBatch&) = delete;
  // Ends the batch early; false when a file it changed could not be written.
  bool End();

 private:
  bool open_ = true;
};

// How many times the engine has written a file since the start (tests).
std::size_t ProfileFilesWritten();

}  // namespace platform
