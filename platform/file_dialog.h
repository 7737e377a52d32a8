// The common Open and Save dialogs. Every file the user chooses goes through
// one responder, like the message boxes: a program without a display answers
// Cancel, a test scripts the chosen path, and the window layer shows the real
// dialog when a view exists.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct FileDialogRequest {
  bool open = true;  // Open, else Save
  // Description and pattern pairs; the entry shown first is filter_index
  // (1-based; 0 the first).
  std::vector<std::pair<std::string, std::string>> filters;
  int filter_index = 0;
  std::string default_ext;     // without the dot; empty for none
  std::string initial_folder;  // stored form
  std::string proposed;        // the proposed name or path (may be empty)
  std::string title;           // the dialog's title; empty for the default
  bool multiple = false;       // several files may be chosen (Open only)
  bool folder = false;         // a folder is chosen instead of a file
  // For the material Open dialog: the file list of a filter entry that is
  // not a folder (0-based entry); empty for a folder entry.
  std::function<std::vector<std::string>(int entry)> list_for_filter;
};

struct FileDialogAnswer {
  // 1 a file was chosen; 0 cancelled or failed.
  int result = 0;
  // With result 0: the dialog's extended error code (0 when the user
  // cancelled).
  unsigned error = 0;
  std::string path;      // the chosen path as the user gave it
  std::vector<std::string> paths;  // with multiple: every chosen path
  int filter_index = 0;  // the filter entry chosen last (1-based)
};

using FileDialogResponder = std::function<FileDialogAnswer(const FileDialogRequest&)>;

// Shows the dialog through the responder; without one, Cancel.
FileDialogAnswer ShowFileDialog(const FileDialogRequest& request);
// nullptr restores the headless answer (Cancel).
void SetFileDialogResponder(FileDialogResponder responder);

}  // namespace platform
