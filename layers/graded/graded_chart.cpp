/*
 * Draws the depth charts of layer dialogs and answers a click on them. A paint opens with
 * ChartBegin, whose device context the polyline and border helpers draw in, and the caller has to
 * close it with EndPaint.
 */
#include "layers/graded/graded_chart.h"

#include "core/layer_dialog_exchange.h"
#include "platform/ui/window.h"

namespace graded {

platform::HDC ChartBegin(LayerDialogExchange& dialog, int frame, platform::PAINTSTRUCT& ps,
                         RECT& rect) {
  platform::HDC dc = platform::BeginPaint(dialog.DlgWindow(), &ps);
  rect = RECT{};
  dialog.DlgItemRect(frame, &rect);
  platform::HBRUSH white = platform::CreateSolidBrush(platform::RGB(255, 255, 255));
  platform::FillRect(dc, &rect, white);
  platform::DeleteObject(white);
  return dc;
}

void ChartPolyline(platform::HDC dc, std::vector<POINT>& points, platform::COLORREF color) {
  // A line needs two points; fewer draw nothing.
  if (points.size() < 2) return;
  platform::HPEN pen = platform::CreatePen(platform::PS_SOLID, 1, color);
  platform::HGDIOBJ old = platform::SelectObject(dc, pen);
  platform::Polyline(dc, points.data(), static_cast<int>(points.size()));
  // The pen must leave the context before it is deleted.
  platform::SelectObject(dc, old);
  platform::DeleteObject(pen);
}

void ChartBorder(platform::HDC dc, const RECT& frame) {
  // The hollow brush keeps Rectangle from painting over the chart.
  platform::HGDIOBJ oldBrush =
      platform::SelectObject(dc, platform::GetStockObject(platform::NULL_BRUSH));
  platform::HGDIOBJ oldPen =
      platform::SelectObject(dc, platform::GetStockObject(platform::BLACK_PEN));
  platform::Rectangle(dc, frame.left, frame.top, frame.right, frame.bottom);
  platform::SelectObject(dc, oldPen);
  platform::SelectObject(dc, oldBrush);
}

bool ChartClick(LayerDialogExchange& dialog, int frame, UINT message, LPARAM lParam) {
  if (message != WM_LBUTTONDOWN || dialog.DlgWindow() == nullptr) return false;
  if (dialog.DlgItemHitTest(0, 0, lParam, frame) == 0) return false;
  // Reading first takes in edits not yet stored, so the put does not overwrite them.
  dialog.DlgGetData();
  dialog.DlgPutData();
  platform::InvalidateRect(dialog.DlgWindow(), nullptr, true);
  return true;
}

}  // namespace graded
