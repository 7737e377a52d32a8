// The two input boxes of static graph documents: a number or a text typed
// by the user, the text box with a live preview of the text as a label
// draws it.
#pragma once

#include <string>

#include "core/base_dialog.h"
#include "platform/draw/gdi.h"

// STATIC_INPUT_DLG ("ZOLTA Input Box"): prompt 3001, edit 3002.
class StaticInputDlg : public BaseDialog_Class {
 public:
  StaticInputDlg() { template_name = "STATIC_INPUT_DLG"; }
  int DialogExchange_Local() override;

  std::string prompt;  // at most 255 characters
  std::string value;
  int value_limit = 255;
};

// STATIC_ZKPTEXT_DLG ("Graph Input Box"): prompt 3001, edit 3002, preview
// frame 3003 redrawn at every change of the edit text.
class StaticTextInputDlg : public StaticInputDlg {
 public:
  StaticTextInputDlg() { template_name = "STATIC_ZKPTEXT_DLG"; }
  int DialogProcess(int control, int notification) override;
  int BaseDialog_Paint() override;
};

// The scale at which the preview draws a text of the measured size in a
// frame: 1 when it fits, else the smaller of 0.9 x frame height / text
// height and 0.95 x frame width / text width.
double PreviewScale(double frame_width, double frame_height, double text_width, double text_height);
// Draws the preview of a text into a frame (device units) of a context.
void PaintInputPreview(platform::HDC dc, const RECT& frame, const std::string& text);

// Runs a box nested under the main window; 1 for OK.
INT_PTR RunStaticInputBox(StaticInputDlg* dialog);

// The number prompt: the value shown with "%g"; the old value back when the
// box is cancelled or the answer is not a number.
double AskStaticNumber(const char* prompt, double value);
