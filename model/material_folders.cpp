/*
 * Turns a configured material folder and a bare material name into a path that can be opened; the
 * folder list is global state.
 */
#include "model/material_folders.h"

#include "platform/program_folder.h"

MaterialFolderList MaterialFolders;

std::string MaterialFolderResolve(const std::string& folder) {
  // Only the dot is dropped: ".MyMats" becomes the program folder's text directly followed by
  // "MyMats".
  if (!folder.empty() && folder[0] == '.') return platform::ProgramFolder() + folder.substr(1);
  return folder;
}

std::string MaterialFolderFile(const std::string& folder, const std::string& name) {
  return MaterialFolderResolve(folder) + "\\" + name + ".mat";
}

void MaterialFolders_ResetForTests() { MaterialFolders = MaterialFolderList(); }
