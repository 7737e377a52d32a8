/*
 * Checks how stored paths split into a folder and a file name.
 */
#include "shell/path_parts.h"

#include <gtest/gtest.h>

TEST(PathPartsTest, FolderAndFileOfStoredPaths) {
  struct Row { const char* path; const char* folder; const char* file; };
  // A colon splits like a backslash and is dropped with it: "C:name" gives "C" and "name".
  const Row rows[] = {
      {"C:\\dir\\name.ext", "C:\\dir", "name.ext"},
      {"C:name", "C", "name"},
      {"name.ext", "", "name.ext"},
      {"\\root", "", "\\root"},  // the first character is never a separator
      {"/home/u/a.dat", "/home/u", "a.dat"},
      {"", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(PathFolderPart(r.path), r.folder);
    EXPECT_EQ(PathFilePart(r.path), r.file);
  }
}
