// The one routine through which every file is chosen interactively. It picks
// the filter, the default extension and the starting folder by a file-type
// code, hands the choice back in FilePath and FileTitle, remembers the folder
// in DataDir and turns every failure of the dialog into a readable message.
// Names keep the case the user gave them.
#pragma once
#include <string>
#include <vector>

// On entry the proposed name or path (may be empty); after a choice the full
// path (at most 499 characters).
extern std::string FilePath;
// After a choice the file name without folder, cut at its first ".".
extern std::string FileTitle;
// The folder of the last file chosen, without a trailing separator; where
// every dialog starts (at most 254 characters).
extern std::string DataDir;
// The material Open dialog's filter entry last chosen (0-based).
extern int MaterialFilterIndex;
// The settings switch "savefiletest": trace every dialog in the diagnostic log.
extern int SaveFileTest;

// File types: 0 data, 1 material, 2 model, 3 environment, 4 graph setup,
// 5 measurement method, 6 script, 7 wavelength check list, 8 report,
// 9 prism deviation log, 10 debug file.
// Non-zero when the user chose a file; 0 on Cancel or a failed dialog (its
// message shown).
int filedlg(int open, int fileType);

// The text of a common-dialog extended error code.
std::string FileDialogErrorText(unsigned code);

// The file list of a material Open filter entry: the layer names of the
// first model (entry 1) or the recent-layer list (entry 2); empty otherwise.
std::vector<std::string> MaterialDialogList(int entry);

// Splits a path named by a remote command or a caller: FilePath = the path,
// FileTitle = its name without extension, DataDir = its folder without the
// final separator (unchanged when the path has no folder).
void FileNamesFromPath(const std::string& path);

// Empties the buffers (tests).
void FileDlg_ResetForTests();
