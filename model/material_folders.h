// The material folders the material searches and the material Open dialog
// use: up to 20 configured folders with their descriptions, and the MyMats
// folder. The settings file fills the list at start-up. A folder that begins
// with "." is relative to the program folder.
#pragma once
#include <string>

constexpr int kMaxMaterialFolders = 20;

struct MaterialFolderList {
  int count = 0;  // folders in use
  std::string description[kMaxMaterialFolders];  // up to 19 characters
  std::string path[kMaxMaterialFolders];         // up to 254 characters
  std::string myMats = ".MyMats";
};
extern MaterialFolderList MaterialFolders;

// A folder as it can be opened: a folder that begins with "." becomes the
// program folder followed by the rest of it.
std::string MaterialFolderResolve(const std::string& folder);
// The path of a material file in a folder ("%s\%s.mat", or "%s%s\%s.mat"
// for a folder relative to the program folder).
std::string MaterialFolderFile(const std::string& folder, const std::string& name);

// Empties the list (tests).
void MaterialFolders_ResetForTests();
