#include "graphs/graph_copy.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "graphs/graph_dialogs.h"
#include "graphs/graph_paint.h"
#include "graphs/graph_select.h"
#include "graphs/graph_state.h"
#include "graphs/graph_titles.h"
#include "platform/draw/file_renderer.h"
#include "platform/draw/gdi.h"
#include "platform/program_folder.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"
#include "platform/ui/work_status.h"
#include "remote/dde_args.h"

using namespace platform;

namespace {
constexpr const char* kDocument = "ZOLTA32 Graph";
// The widest picture taken, in cm (extents stay far inside int).
constexpr double kMaxWidthCm = 500;
// The printed page: A4 landscape at 300 dots per inch.
constexpr int kPageWidth = 3508, kPageHeight = 2480, kPageDpi = 300;

std::string g_printStatus;

bool Remote() { return DDE_mode.load() != 0; }

// A number naming one of the program's own windows (decimal or 0x hex, the
// whole text); nullptr for anything else.
HWND OwnWindow(const std::string& text) {
  if (text.empty()) return nullptr;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v == 0) return nullptr;
  HWND h = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(v));
  return IsWindow(h) ? h : nullptr;
}

// The graph selection keys of the remote copy, in their order. The number
// of a class or quantity that names none changes nothing.
void ApplySelectionKeys() {
  int shift = 0;
  DDE_GetInt(shift, "shiftkey=");
  if (shift == 3) {
    GraphSel.fulltensor = 1;
    GraphSel.shiftMode = 0;
  } else {
    GraphSel.shiftMode = shift;
  }
  DDE_GetInt(GraphSel.fulltensor, "fulltensor=");
  if (DDE_GetInt(GraphSel.subtensor, "subtensor=")) GraphSel.tensorShown = GraphSel.subtensor;
  int n = 0;
  if (DDE_GetInt(n, "graphdata=") && n >= 0 && n <= kGraphCalibration - kGraphGenAndExp)
    GraphSetData(kGraphGenAndExp + n, 1);
  if (DDE_GetInt(n, "graphtype=")) {
    const int q = kGraphQuantityPsi + n;
    if ((q >= 6019 && q <= 6037) || q == 6040 || (q >= 6056 && q <= 6058)) GraphSetType(q, 1);
  }
  if (GraphStyleKeys()) {
    GraphRefresh(0);
    GraphSel.style = kGraphStyle2D;
    GraphMenuChecksRenew();
    GraphQuantityTitles();
    GraphAxisLabels();
    GraphRepaint();
  }
  DDE_GraphFormat();
  DDE_GetInt(GraphSel.symbolmode, "symbolmode=");
  if (GraphSel.symbolmode != 0) GraphSel.blackLegends = 1;
}
}  // namespace

bool GraphPicture(double widthCm, draw::Picture* out) {
  if (!(widthCm > 0 && widthCm <= kMaxWidthCm)) return false;
  const int w = static_cast<int>(widthCm * 1000), h = static_cast<int>(widthCm * 600);
  HDC dc = CreatePictureDC(w, h);
  if (dc == nullptr) return false;
  // the page fills the picture
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, 10000, 6000, nullptr);
  SetViewportExtEx(dc, w, h, nullptr);
  GraphPaint(dc);
  return ClosePictureDC(dc, out);
}

int GraphCopy(int askWidth, double width) {
  if (Remote()) {
    ApplySelectionKeys();
    std::string named;
    if (DDE_GetString(named, "graphwnd=")) {
      HWND target = OwnWindow(named);
      if (target == nullptr) {
        ShowErrorBoxS("graphwnd=" + named + " names none of this program's windows; nothing drawn");
        return 0;
      }
      HDC dc = GetDC(target);
      if (dc == nullptr) return 0;
      GraphPaint(dc);
      ReleaseDC(target, dc);
      return 1;
    }
  }
  const double kept = GraphCopyWidth;
  if (askWidth) {
    if (GraphCopyWidthDlg() == 0) return 0;
  } else {
    GraphCopyWidth = width;
  }
  if (Remote()) DDE_GetDouble(GraphCopyWidth, "width=");
  draw::Picture picture;
  int result = 0;
  if (!(GraphCopyWidth > 0 && GraphCopyWidth <= kMaxWidthCm)) {
    // a width no picture can have is not kept
    GraphCopyWidth = kept;
    ShowErrorBoxS("The graph width must be more than 0 and at most 500 cm");
  } else if (!GraphPicture(GraphCopyWidth, &picture)) {
    ShowErrorBoxS("The graph picture could not be drawn");
  } else if (!draw::SetClipboardPicture(picture)) {
    ShowErrorBoxS("The graph picture could not be put on the clipboard");
  } else {
    result = 1;
  }
  GraphSel.symbolmode = 0;
  return result;
}

void DDE_GraphCopy() { GraphCopy(0, 10); }

std::string GraphPrintFallbackPath() { return ProgramFolder() + "ZOLTA32 Graph.pdf"; }

const char* GraphPrintStatusText() { return g_printStatus.c_str(); }

draw::DisplayList GraphPrintPage() {
  HDC dc = CreatePrinterDC(kPageWidth, kPageHeight, kPageDpi);
  if (dc == nullptr) return {};
  GraphPaint(dc);
  draw::DisplayList page = DisplayListOf(dc);
  DeleteDC(dc);
  return page;
}

namespace {
// A name in the program folder that no earlier print took: the dialog's
// proposal where there is no printer.
std::string FreshPrintPath() {
  const std::string folder = ProgramFolder();
  std::string path = folder + kDocument + ".pdf";
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(path, ec) && n < 10000; ++n)
    path = folder + kDocument + " " + std::to_string(n) + ".pdf";
  return path;
}

void Tell(const std::string& text) {
  g_printStatus = text;
  LogMessageS(text);
  SetWorkStatus(text);
}
}  // namespace

void GraphPrint() {
  const draw::DisplayList page = GraphPrintPage();
  if (page.width <= 0) {
    ShowErrorBox("Can not find default printer");
    return;
  }
  std::string where, error;
  // A user chooses the printer or the file in the print dialog; a remote
  // command and a program without a view print as before, unasked.
  if (!Remote()) {
    switch (draw::PrintDisplayListAsked(page, kDocument, FreshPrintPath(), &where, error)) {
      case draw::PrintAsked::kPrinted:
        Tell(std::filesystem::path(where).is_absolute()
                 ? "The graph was written to " + where
                 : "The graph was sent to the printer " + where);
        return;
      case draw::PrintAsked::kCancelled: return;
      case draw::PrintAsked::kFailed:
        Tell("The graph was not printed: " + error);
        InfoBoxEx(error.c_str(), 0, "StartDoc Printer Error");
        return;
      case draw::PrintAsked::kNoDialog: break;
    }
  }
  const std::string fallback = GraphPrintFallbackPath();
  if (!draw::PrintDisplayList(page, kDocument, fallback, &where, error)) {
    Tell("The graph was not printed: " + error);
    InfoBoxEx(error.c_str(), 0, "StartDoc Printer Error");
    return;
  }
  Tell(where == fallback ? "No printer: the graph was written to " + where
                         : "The graph was sent to the printer " + where);
}

void GraphCopy_ResetForTests() { g_printStatus.clear(); }
