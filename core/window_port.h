// What the layers below the window layer ask of the windows and dialogs:
// repaints, the model, layer and comment dialogs, the data-file dialog and
// the showing of a data file just read, the model picture, the Shift key
// the prompt of the remote "input" and the wait cursor. Without a window layer nothing is shown: no dialog opens (a file
// dialog is cancelled) and nothing is repainted.
#pragma once

#include <string>

#include "core/ports.h"

class LayerBase;
struct DataSet;

enum class InputAnswer {
  kNoDialog,  // no prompt dialog is built
  kNotShown,  // the prompt could not be shown
  kAnswered,
};

class WindowPort {
 public:
  virtual ~WindowPort() = default;
  virtual void RepaintModelWindow();
  // Repaints the model, graph, generated-data, experimental-data and fit
  // windows.
  virtual void RepaintWindows();
  // The comment dialog on a text of the given room (the model title, a
  // layer's comment).
  virtual void CommentDialog(char* text, int room);
  // The comment dialog of a data window (3 generated, 4 experimental).
  virtual void DataCommentDialog(int windowKind);
  // The layer's own dialog; its result (0 when none ran).
  virtual int LayerDialog(LayerBase* layer);
  // The model dialogs: 0 superlattice, 1 growth rates, 2 model selection,
  // 3 options, 4 angles, 5 multi-model.
  virtual void ModelDialog(int which);
  // The model picture to the clipboard.
  virtual void CopyModelPicture();
  virtual bool ShiftHeld();
  // The common open/save dialog for data files: the default name in, the
  // chosen path out; 0 when cancelled.
  virtual int DataFileDialog(int open, const std::string& defaultName, std::string& path);
  // After reading: refresh the graphs, show the experimental data and the
  // quantity of the classes read (bit c set: a type of class c was read),
  // repaint the data and model windows.
  virtual void ShowDataRead(DataSet* set, unsigned classesRead);
  // The prompt of the remote "input": shows the prompt with the default
  // answer in answer and leaves the user's answer there.
  virtual InputAnswer InputDialog(const std::string& prompt, std::string& answer);
  // Shows the wait cursor (busy true) or the arrow and posts the set-cursor
  // message (wParam the main window, lParam 0) to the main window.
  virtual void BusyCursor(bool busy);
};

namespace ports {
WindowPort& Windows();
// nullptr puts the default back.
void RegisterWindows(WindowPort* port);
bool WindowsIsDefault();
}  // namespace ports
