/*
 * Runs the file dialog for the program's file types and keeps the accepted path, title and folder
 * in globals from which the next dialog starts. filedlg builds a request from the type table, the
 * shell and the material folders, and shows it again until the user gives up or the name has a
 * fitting extension. FileNamesFromPath sets the same three globals without a dialog. For
 * materials, MaterialDialogList supplies the entries that come from the model or the recent list
 * instead of a folder.
 */
#include "model/filedlg.h"

#include <strings.h>

#include <cstdio>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/shell_port.h"
#include "core/str_utils.h"
#include "model/material_folders.h"
#include "model/optics/model.h"
#include "model/model_services.h"
#include "platform/file_dialog.h"

// Proposed as the file name in the next dialog; the functions here keep it to 499 characters.
std::string FilePath;
// filedlg cuts the name at its first dot: "a.b.dat" gives "a".
std::string FileTitle;
// Folder without its closing separator, at most 254 characters here.
std::string DataDir;
// Counted from 0: user directory, current model, recent list, MyMats, then the configured folders
// from 4 on. The dialog itself counts from 1.
int MaterialFilterIndex = 0;
// Nonzero turns on the Trace lines of filedlg.
int SaveFileTest = 0;

namespace {

// Both rooms include a terminating zero, so Clip leaves one character less.
constexpr std::size_t kFilePathRoom = 500;
constexpr std::size_t kDataDirRoom = 255;

// ext has no dot; it is appended to names typed without one and compared when saving.
struct TypeInfo {
  const char* description;
  const char* pattern;
  const char* ext;
};

// Indexed by fileType, so the order is fixed: filedlg tests single numbers such as 1 or 5 to 7,
// and its upper bound of 10 must follow the length of this table.
const TypeInfo kTypes[] = {
    {"Data Files (*.dat,*.bdt)", "*.dat;*.bdt", "dat"},
    {"User Materials (*.mat)", "*.mat", "mat"},
    {"Model Files (*.mod)", "*.mod", "mod"},
    {"Environment Files (*.env)", "*.env", "env"},
    {"Graph Setup Files (*.wgs)", "*.wgs", "wgs"},
    {"Measurement Method Files (*.wmm)", "*.wmm", "wmm"},
    {"Script Files (*.wsc)", "*.wsc", "wsc"},
    {"Wavelength Check List (*.chk)", "*.chk", "chk"},
    {"Report Files (*.rtf)", "*.rtf", "rtf"},
    {"Prism Deviation Log File (*.rtf)", "*.rtf", "rtf"},
    {"Debug File (*.rtf)", "*.rtf", "rtf"},
};

// room must be at least 1, as the subtraction is unsigned.
void Clip(std::string& s, std::size_t room) {
  if (s.size() > room - 1) s.resize(room - 1);
}

// The position of the separator before the file name, or npos.
std::size_t LastSeparator(const std::string& path) {
  // Does not split at a colon, unlike FolderPart: for "C:a.dat" this finds nothing, while
  // FolderPart gives "C".
  return path.find_last_of("\\/");
}

// The text before the path's last ":" or separator.
std::string FolderPart(const std::string& path) {
  const std::size_t at = path.find_last_of("\\/:");
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

// A path without any separator comes back whole.
std::string NameAfterFolder(const std::string& path) {
  const std::size_t at = path.find_last_of("\\/:");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// The extension of the file name (after its last "."), empty when none.
std::string ExtensionOf(const std::string& path) {
  // Only the name is searched, so the dot in "run.1/film" is not taken for an extension.
  const std::string name = NameAfterFolder(path);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

void Trace(const std::string& text) {
  if (SaveFileTest != 0) LogDiagnoseFlagS(text, 1);
}

}  // namespace

// Translates the error codes of the Windows common dialogs; a code not listed is shown as a
// decimal number, 0x3004 as "CommDlgError=12292".
std::string FileDialogErrorText(unsigned code) {
  switch (code) {
    case 1:
      return "The lStructSize member of the initialization structure for the corresponding "
             "common dialog box is invalid.";
    case 2:
      return "The common dialog box function failed during initialization. This error often "
             "occurs when sufficient memory is not available.";
    case 3:
      return "The ENABLETEMPLATE flag was set in the Flags member of the initialization "
             "structure for the corresponding common dialog box, but you failed to provide a "
             "corresponding template.";
    case 4:
      return "The ENABLETEMPLATE flag was set in the Flags member of the initialization "
             "structure for the corresponding common dialog box, but you failed to provide a "
             "corresponding instance handle.";
    case 5:
      return "The common dialog box function failed to load a specified string.";
    case 6:
      return "The common dialog box function failed to find a specified resource.";
    case 7:
      return "The common dialog box function failed to load a specified resource.";
    case 8:
      return "The common dialog box function failed to lock a specified resource.";
    case 9:
      return "The common dialog box function was unable to allocate memory for internal "
             "structures.";
    case 10:
      return "The common dialog box function was unable to lock the memory associated with a "
             "handle.";
    case 11:
      return "The ENABLEHOOK flag was set in the Flags member of the initialization structure "
             "for the corresponding common dialog box, but you failed to provide a pointer to a "
             "corresponding hook procedure.";
    case 12:
      return "The RegisterWindowMessage function returned an error code when it was called by "
             "the common dialog box function.";
    case 0x3001:
      return "An attempt to subclass a list box failed because sufficient memory was not "
             "available.    ";
    case 0x3002:
      return "A filename is invalid.";
    case 0x3003:
      return "The buffer pointed to by the lpstrFile member of the OPENFILENAME structure is too "
             "small for the filename specified by the user. The first two bytes of the "
             "lpstrFile buffer contain an integer value specifying the size, in bytes (ANSI "
             "version) or characters (Unicode version), required to receive the full name. ";
    case 0xFFFF:
      return "The dialog box could not be created. The common dialog box function\x92s call to "
             "the DialogBox function failed. For example, this error occurs if the common "
             "dialog box call specifies an invalid window handle.";
    default:
      return StrPrintf("CommDlgError=%d", static_cast<int>(code));
  }
}

// The entry follows the material filters counted from 0, so 1 is the current model and 2 the
// recent list; other entries give an empty list.
std::vector<std::string> MaterialDialogList(int entry) {
  std::vector<std::string> list;
  if (entry == 1) {
    // The first model's layers, whichever model is current.
    const Model& m = Models[0];
    for (int i = -m.backCount; i < m.layerCount; ++i) {
      LayerBase* layer = Model_Layer(m, i);
      // Holes are skipped, so a position in the list is not a stack index.
      if (layer != nullptr) list.emplace_back(layer->LayerName());
    }
  } else if (entry == 2) {
    list = ports::Shell().Recent(RecentKind::kLayers);
  }
  return list;
}

void FileNamesFromPath(const std::string& path) {
  FilePath = path;
  Clip(FilePath, kFilePathRoom);
  std::string name;
  SplitPath(FilePath.c_str(), nullptr, nullptr, &name, nullptr);
  FileTitle = name;
  const std::size_t sep = LastSeparator(FilePath);
  if (sep != std::string::npos) {
    DataDir = FilePath.substr(0, sep);
    Clip(DataDir, kDataDirRoom);
  } else if (FilePath.size() >= 2 && FilePath[1] == ':') {
    DataDir = FilePath.substr(0, 2);
  }
}

// A nonzero open asks for a file to open, 0 for one to save. Returns 0 on cancel or error,
// otherwise the dialog's result. An unknown type gets no filters and no extension check.
int filedlg(int open, int fileType) {
  const bool known = fileType >= 0 && fileType <= 10;
  const bool materialMode = fileType == 1 && open != 0;
  // The request is built anew each round; FilePath is not yet changed when a name is refused, so
  // the same proposal appears again.
  for (;;) {
    platform::FileDialogRequest req;
    req.open = open != 0;
    req.initial_folder = DataDir;
    std::string ext;
    if (known) {
      const TypeInfo& t = kTypes[fileType];
      ext = t.ext;
      // With binary data files the bdt pattern comes first and bdt becomes the default extension.
      if (fileType == 0 && ports::Shell().DataFileIsBinary()) {
        req.filters.emplace_back(t.description, "*.bdt;*.dat");
        ext = "bdt";
      } else if (materialMode) {
        req.filters.emplace_back("User Directory", "*.mat");
        req.filters.emplace_back("Current Model", "*.mat");
        req.filters.emplace_back("Recent List", "*.mat");
        req.filters.emplace_back("MyMats", "*.mat");
        for (int i = 0; i < MaterialFolders.count && i < kMaxMaterialFolders; ++i)
          req.filters.emplace_back(MaterialFolders.description[i], "*.mat");
        req.filter_index = MaterialFilterIndex + 1;
        // Filter 3 starts in the MyMats folder and filter 5 in path[1]; an index past the
        // configured folders keeps DataDir.
        if (MaterialFilterIndex == 3) {
          req.initial_folder = MaterialFolderResolve(MaterialFolders.myMats);
        } else if (MaterialFilterIndex >= 4 && MaterialFilterIndex - 4 < MaterialFolders.count) {
          req.initial_folder = MaterialFolderResolve(MaterialFolders.path[MaterialFilterIndex - 4]);
        }
        req.list_for_filter = [](int entry) { return MaterialDialogList(entry); };
      } else {
        req.filters.emplace_back(t.description, t.pattern);
      }
      // These types start beside the last chosen file instead of in DataDir.
      if (fileType >= 5 && fileType <= 7) req.initial_folder = FolderPart(FilePath);
    }
    req.default_ext = ext;
    req.proposed = FilePath;
    Trace(StrPrintf("filedlg_pre: open=%d, ft=%d, of[%d]=<%s>, fn[%d]=<%s>, ext=<%s>", open,
                    fileType, static_cast<int>(FilePath.size()), FilePath.c_str(),
                    static_cast<int>(FileTitle.size()), FileTitle.c_str(), ext.c_str()));

    const platform::FileDialogAnswer answer = platform::ShowFileDialog(req);
    // Done before the result is looked at, so the chosen filter is remembered even after a cancel.
    if (materialMode && answer.filter_index > 0) MaterialFilterIndex = answer.filter_index - 1;
    Trace(StrPrintf("filedlg_post: ret=%d, of[%d]=<%s>", answer.result,
                    static_cast<int>(answer.path.size()), answer.path.c_str()));
    if (answer.result == 0) {
      if (answer.error != 0) {
        const std::string text = FileDialogErrorText(answer.error);
        ShowErrorBoxS(text);
        Trace("filedlg_post: err=<" + text + ">");
      }
      Trace("filedlg_done: ret=0");
      return 0;
    }

    std::string path = answer.path;
    // The dialog appends the default extension to a name typed without one.
    if (!ext.empty() && ExtensionOf(path).empty()) path += "." + ext;
    // Checked only when saving, and without regard to case, so "FILM.MAT" passes for mat.
    if (open == 0 && !ext.empty() && strcasecmp(ExtensionOf(path).c_str(), ext.c_str()) != 0) {
      // The binary filter also offers *.dat, so that extension is accepted although the default is
      // bdt.
      const bool binaryDat = fileType == 0 && ext == "bdt" &&
                             strcasecmp(ExtensionOf(path).c_str(), "dat") == 0;
      if (!binaryDat) {
        ShowErrorBoxS("Invalid File Extension");
        continue;  // the dialog opens again
      }
    }

    // The path globals change only from here on, once the name is accepted.
    FilePath = path;
    Clip(FilePath, kFilePathRoom);
    FileTitle = NameAfterFolder(FilePath);
    const std::size_t dot = FileTitle.find('.');
    if (dot != std::string::npos) FileTitle.resize(dot);

    // For these types, and for materials from any filter but the user directory, DataDir stays, so
    // the next data dialog still opens in the user's own folder.
    const bool keepsDir = fileType == 5 || fileType == 6 || fileType == 10 ||
                          (materialMode && MaterialFilterIndex > 0);
    if (!keepsDir) {
      const std::size_t sep = LastSeparator(FilePath);
      if (sep != std::string::npos) {
        DataDir = FilePath.substr(0, sep);
        Clip(DataDir, kDataDirRoom);
        Trace("filedlg_post: datadir=<" + DataDir + ">");
      }
    }
    Trace(StrPrintf("filedlg_done: ret=%d", answer.result));
    return answer.result;
  }
}

void FileDlg_ResetForTests() {
  FilePath.clear();
  FileTitle.clear();
  DataDir.clear();
  MaterialFilterIndex = 0;
  SaveFileTest = 0;
}
