// The folder and file-name parts of a stored path, as the file dialogs and
// recent lists split them: the separator is the last '\' (or '/') after the
// last ':' found at or after the second character, else that ':'; the first
// character is never a separator. "C:\dir\name.ext" gives "C:\dir" and
// "name.ext"; a path without a separator has no folder part.
#pragma once
#include <string>

// The text before the separator (the separator dropped); "" when none.
std::string PathFolderPart(const std::string& path);
// The text after the separator; the whole path when there is none.
std::string PathFilePart(const std::string& path);
