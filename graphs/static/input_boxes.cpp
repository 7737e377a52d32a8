/*
 * Runs the input boxes and paints the live preview of the text box. A number is handed to the box
 * as text and parsed back only when the box is accepted. In the text box, a message from the edit
 * control marks the dialog for repainting; painting then reads the edit text afresh, measures it,
 * shrinks it to fit and draws it.
 */
#include "graphs/static/input_boxes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/ui_handles.h"
#include "graphs/static/rich_text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

using namespace platform;

namespace {
constexpr int kPreviewSize = 500;
}

int StaticInputDlg::DialogExchange_Local() {
  DlgExchangeTextN(3001, prompt, 255);
  DlgExchangeTextN(3002, value, value_limit);
  return 0;
}

// The notification code is not looked at, so whatever the edit sends causes an exchange and a
// repaint.
int StaticTextInputDlg::DialogProcess(int control, int) {
  if (control != 3002) return 0;
  exchange_direction = 0;
  DialogExchange_Local();
  InvalidateRect(window, nullptr, true);
  return 1;
}

int StaticTextInputDlg::BaseDialog_Paint() {
  HWND frame = GetDlgItem(window, 3003);
  if (frame == nullptr) return 0;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(frame, &ps);
  RECT r;
  GetClientRect(frame, &r);
  PaintInputPreview(dc, r, GetDlgItemTextS(window, 3002));
  EndPaint(frame, &ps);
  // Not handled: the dialog's own paint is left to the default, which
  // validates it. Claiming it would leave the dialog invalid, and the paint
  // message would come back for ever, before any other (the box never shown,
  // no key reaching it).
  return 0;
}

double PreviewScale(double frame_width, double frame_height, double text_width,
                    double text_height) {
  // Text is shrunk but never enlarged. A 400 x 150 text in a 200 x 100 frame gives 0.6 by height
  // and 0.475 by width, so 0.475 is used.
  double scale = 1;
  if (text_height > 0.9 * frame_height && text_height > 0)
    scale = std::min(scale, 0.9 * frame_height / text_height);
  if (text_width > 0.95 * frame_width && text_width > 0)
    scale = std::min(scale, 0.95 * frame_width / text_width);
  return scale;
}

void PaintInputPreview(HDC dc, const RECT& frame, const std::string& text) {
  RichTextMetrics m;
  DrawRichText(dc, dc, 0, 0, kPreviewSize, "", text.c_str(), &m, 0, 0);
  const double w = frame.right - frame.left, h = frame.bottom - frame.top;
  const double scale = PreviewScale(w, h, m.width, m.height);
  HGDIOBJ pen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  // The rectangle reaches one unit past the frame, so its outline falls outside while the white
  // fill wipes the previous preview.
  Rectangle(dc, frame.left - 1, frame.top - 1, frame.right + 1, frame.bottom + 1);
  SelectObject(dc, pen);
  SelectObject(dc, brush);
  // With a height of 100, a scale of 0.5 and a descent of 10, the text is placed 90 below the
  // frame's top.
  DrawRichText(dc, dc, frame.left, frame.top + 0.95 * h - scale * m.descent, kPreviewSize * scale,
               "", text.c_str(), nullptr, 1, 0);
}

INT_PTR RunStaticInputBox(StaticInputDlg* dialog) {
  return DialogDisplayStacked(dialog, MainWindowHandle.load());
}

double AskStaticNumber(const char* prompt, double value) {
  StaticInputDlg dialog;
  dialog.prompt = std::string(prompt ? prompt : "").substr(0, 255);
  char shown[64];
  std::snprintf(shown, sizeof shown, "%g", value);
  dialog.value = shown;
  // Cancelling returns the argument itself, not the six digits that "%g" showed.
  if (RunStaticInputBox(&dialog) != 1) return value;
  char* end = nullptr;
  const double v = std::strtod(dialog.value.c_str(), &end);
  // Trailing characters are ignored, so "12 mm" gives 12, while "inf" and "nan" are refused.
  if (end == dialog.value.c_str() || !std::isfinite(v)) return value;  // nothing readable
  return v;
}
