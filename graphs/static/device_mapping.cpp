// The device mapping of a static graph document, its printing and its
// copies to the clipboard.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/log.h"
#include "graphs/static/document.h"
#include "platform/clipboard.h"
#include "platform/draw/file_renderer.h"
#include "platform/draw/picture.h"
#include "platform/program_folder.h"
#include "platform/ui/window.h"

using namespace platform;

namespace {

// Maps a device context to units of 0.01 mm and sends the page to a window, a printer or the
// clipboard. MetaFileOLD sets the mapping according to the kind of device, and
// StaticGraphDoc_DrawAll must follow it on the same context. Printing and PagePicture hold an
// OutputZoom while they draw, so the window's zoom returns on each way out. Both clipboard calls
// take their picture from PagePicture. Log text formatted here is cut at 511 characters.
std::string Printf(const char* format, auto... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Converting a double beyond the range of int is undefined, so such values and NaN become 0.
int DeviceMappingTrunc(double v) { return std::fabs(v) < 2e9 ? static_cast<int>(v) : 0; }

// Zoom 1 while a page is drawn for output; the window's zoom and fit to
// window come back afterwards.
class OutputZoom {
 public:
  // The initialisers save the zoom before the body overwrites it.
  explicit OutputZoom(StaticGraphDoc& doc)
      : doc_(doc), zx_(doc.zoomx), zy_(doc.zoomy), fit_(doc.fit_to_window) {
    doc_.SetZoomAll(1, 1);
  }
  ~OutputZoom() {
    doc_.fit_to_window = fit_;
    doc_.SetZoomAll(zx_, zy_);
    // The last layout was made at zoom 1, so the next window mapping has to lay out again.
    doc_.layout_pending = 1;
    doc_.StaticGraphDoc_Invalidate();
  }
  // A copy would restore the zoom a second time.
  OutputZoom(const OutputZoom&) = delete;
  OutputZoom& operator=(const OutputZoom&) = delete;

 private:
  StaticGraphDoc& doc_;
  double zx_, zy_;
  int fit_;
};

}  // namespace

// For 5100 pixels, offset 100 and 600 per inch: 4850 x 2540 / 600, about 20531 units. A resolution
// of zero or less gives 0.
double PrinterUsable(int physical, int offset, int pixels_per_inch) {
  return pixels_per_inch > 0 ? (physical - 2.5 * offset) * 2540 / pixels_per_inch : 0;
}

// The tighter direction decides, less 4 percent: a 20000 x 20000 page in a 20000 x 10000 window
// gives 0.96 x 0.5 = 0.48. An empty page gives 1.
double FitZoom(double wx, double wy, double pw, double ph) {
  if (pw <= 0 || ph <= 0) return 1;
  return 0.96 * std::min(wy / ph, wx / pw);
}

void StaticGraphDoc::MetaFileOLD(HDC dc, HWND w) {
  double offset_x = width * zoomx, offset_y = height * zoomy;
  RECT r{};
  if (w != nullptr) GetClientRect(w, &r);
  const int it = GetDeviceCaps(dc, TECHNOLOGY);
  // At least 1, because the resolutions are divisors below.
  const int ix = std::max(1, GetDeviceCaps(dc, LOGPIXELSX));
  const int iy = std::max(1, GetDeviceCaps(dc, LOGPIXELSY));
  const int pw = GetDeviceCaps(dc, PHYSICALWIDTH), ph = GetDeviceCaps(dc, PHYSICALHEIGHT);
  const int pox = GetDeviceCaps(dc, PHYSICALOFFSETX), poy = GetDeviceCaps(dc, PHYSICALOFFSETY);
  const int hs = GetDeviceCaps(dc, HORZSIZE), vs = GetDeviceCaps(dc, VERTSIZE);
  if (it == DT_PLOTTER || it == DT_RASPRINTER) {
    const double A = PrinterUsable(pw, pox, ix), D = PrinterUsable(ph, poy, iy);
    // Half of what the margins and the zoomed plot leave free, which centres them: usable 21590,
    // margin 2000 and plot 12000 give 2795.
    offset_x = (A - (2 * left_margin + width * zoomx)) / 2;
    offset_y = (D - (2 * top_margin + height * zoomy)) / 2;
    SetMapMode(dc, MM_ANISOTROPIC);
    // The full page in 0.01 mm is set against its pixels, 21590 units to 5100 pixels at 600 per
    // inch, so one logical unit is 0.01 mm.
    SetWindowExtEx(dc, DeviceMappingTrunc(pw * 2540.0 / ix), DeviceMappingTrunc(ph * 2540.0 / iy),
                   nullptr);
    SetViewportExtEx(dc, pw, ph, nullptr);
    StaticGraphDoc_Layout(dc);
    StaticGraphDoc_Layout(dc);
    // The two frames, the usable area and its top-left quarter, are drawn from the page corner;
    // the origin moves to the plot box only after them.
    SetWindowOrgEx(dc, 0, 0, nullptr);
    const POINT outer[5] = {{0, 0},
                            {DeviceMappingTrunc(A), 0},
                            {DeviceMappingTrunc(A), DeviceMappingTrunc(D)},
                            {0, DeviceMappingTrunc(D)},
                            {0, 0}};
    const POINT inner[5] = {{0, 0},
                            {DeviceMappingTrunc(A / 2), 0},
                            {DeviceMappingTrunc(A / 2), DeviceMappingTrunc(D / 2)},
                            {0, DeviceMappingTrunc(D / 2)},
                            {0, 0}};
    platform::Polyline(dc, outer, 5);
    platform::Polyline(dc, inner, 5);
    SetWindowOrgEx(dc, DeviceMappingTrunc(-offset_x - left_margin * zoomx),
                   DeviceMappingTrunc(-(top_margin * zoomy + offset_y)), nullptr);
    return;
  }
  // A metafile is only logged; its mapping and any origin the caller set stay as they are.
  if (it == DT_METAFILE) {
    LogMessageS(
        Printf("MetaFileOLD: hdc=%d dev=%d: ix,iy=%d,%d  pw,ph=%d,%d  pox,poy=%d,%d  "
               "hs,vs=%d,%d, r.lrtb=%d,%d,%d,%d",
               0, 5, ix, iy, pw, ph, pox, poy, hs, vs, r.left, r.right, r.top, r.bottom));
    return;
  }
  const double WX = r.right * 2540.0 / ix, WY = r.bottom * 2540.0 / iy;
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, DeviceMappingTrunc(WX), DeviceMappingTrunc(WY), nullptr);
  SetViewportExtEx(dc, r.right, r.bottom, nullptr);
  if (layout_pending) StaticGraphDoc_Layout(dc);
  // The fit reads the page size, so it comes after the layout above, and the new zoom then needs a
  // layout of its own.
  if (fit_to_window) {
    const double z = FitZoom(WX, WY, PageWidth(), PageHeight());
    zoomx = zoomy = z;
    SetZoomAll(z, z);
    StaticGraphDoc_Layout(dc);
  }
  // Only the part of the page beyond the window scrolls: 30000 units in a window of 25400 leave
  // 4600, and a fraction of 0.5 shifts by 2300.
  const double over_x = std::max(0.0, zoomx * PageWidth() - WX);
  const double over_y = std::max(0.0, zoomy * PageHeight() - WY);
  scroll_offset[0] = over_x * scroll_fraction[0];
  scroll_offset[1] = over_y * scroll_fraction[1];
  // The added 0.1 keeps the divisor above zero when the page fits.
  visible_ratio[0] = 0.95 * WX / (over_x + 0.1);
  visible_ratio[1] = 0.95 * WY / (over_y + 0.1);
  SetWindowOrgEx(dc, DeviceMappingTrunc(origin[0] + scroll_offset[0]),
                 DeviceMappingTrunc(origin[1] + scroll_offset[1]), nullptr);
}

int StaticGraphDoc::StaticGraphDoc_Print() {
  // A letter page at 600 dots per inch, as a raster printer reports it.
  HDC dc = CreatePrinterDC(5100, 6600, 600);
  if (dc == nullptr) {
    ShowError("Could not create device context for printer.", 0, nullptr);
    return 0;
  }
  {
    // The block ends the zoom change before any message box below can appear.
    OutputZoom zoom(*this);
    MetaFileOLD(dc, nullptr);
    StaticGraphDoc_DrawAll(dc, 2);
  }
  // The page is taken from the context before that is deleted.
  const draw::DisplayList page = DisplayListOf(dc);
  DeleteDC(dc);
  std::string where, error;
  const std::string fallback = ProgramFolder() + name + ".pdf";
  if (!draw::PrintDisplayList(page, name, fallback, &where, error)) {
    ShowError(("Can not print.  " + error).c_str(), 0, nullptr);
    return 0;
  }
  LogMessageS("StaticGraphDoc_Print: " + where);
  return 1;
}

bool StaticGraphDoc::PagePicture(draw::Picture* out) {
  OutputZoom zoom(*this);
  // The picture is sized from the margin box, so a layout on a temporary context has to come
  // first.
  HDC probe = CreateCompatibleDC(nullptr);
  StaticGraphDoc_Layout(probe);
  DeleteDC(probe);
  LogMessageS(Printf("marginbox: anchorx=%.2f, anchory=%.2f, width=%.2f, height=%.2f",
                     margin_box.anchorx, margin_box.anchory, margin_box.width, margin_box.height));
  HDC dc = CreatePictureDC(std::max(1, DeviceMappingTrunc(margin_box.width)),
                           std::max(1, DeviceMappingTrunc(margin_box.height)));
  if (dc == nullptr) return false;
  // The margin box's top-left corner at the picture's origin.
  SetWindowOrgEx(dc, DeviceMappingTrunc(-left_margin), DeviceMappingTrunc(-top_margin), nullptr);
  MetaFileOLD(dc, nullptr);
  StaticGraphDoc_DrawAll(dc, 1);
  return ClosePictureDC(dc, out);
}

int StaticGraphDoc::ClipEnhanced(int clipboard_open) {
  LogMessage("\nClipEnhanced");
  draw::Picture picture;
  if (!PagePicture(&picture)) {
    ShowError("Unable to create Enhanced MetaFile", 0, nullptr);
    // ClipOld builds the picture once more; if that fails too, the result is 0 without a second
    // message.
    return ClipOld(clipboard_open);
  }
  const bool ok = draw::SetClipboardPicture(picture);
  return ok ? 1 : 0;
}

int StaticGraphDoc::ClipOld(int) {
  LogMessage("\nClipOld");
  draw::Picture picture;
  if (!PagePicture(&picture)) return 0;
  return draw::SetClipboardPicture(picture) ? 1 : 0;
}
