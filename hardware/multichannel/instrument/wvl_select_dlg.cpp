/*
 * Edits a private copy of the pixel mask, which WvlSelectDlgRun loads from TqqChanEnabled and
 * writes back only after OK. List row, mask entry and measurement channel share one index, so the
 * rows must stay in the order in which they are added. The range is kept in Angstrom and converted
 * only at the controls, so it has to be read back in the unit in which it was shown.
 */
#include "hardware/multichannel/instrument/wvl_select_dlg.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

constexpr int kWvlList = 3004, kWvlSelectAll = 3005, kWvlUnitLabel = 3041, kWvlSkip = 13005,
              kWvlLow = 13007, kWvlHigh = 13008, kWvlUnitSymbol = 13009, kWvlSelectRange = 13010;
// The unit buttons by spectral unit index: Angstrom, nm, eV, micron.
constexpr int kWvlUnits[4] = {3043, 3042, 3045, 3044};

// The clamp keeps the configured channel count within the fixed-size mask that the loops below
// index with it.
int WvlPixels() { return std::clamp(TqqChannels.count, 0, kTqqMaxChannels); }

int WvlCount(const std::array<std::uint8_t, kTqqMaxChannels>& mask) {
  int n = 0;
  for (int i = 0; i < WvlPixels(); ++i)
    if (mask[static_cast<std::size_t>(i)] != 0) ++n;
  return n;
}

}  // namespace

WvlSelectDlg_Class& WvlSelectDlg() {
  static WvlSelectDlg_Class object;
  return object;
}

// Takes the first and last channel as the ends of the span and allows 0.1 Angstrom beyond them.
// With channels from 2450 to 7300, the initial 0 to 1e9 becomes 2449.9 to 7300.1; a range already
// inside is left alone.
void WvlSelectDlg_Class::ClampRangeToPixels() {
  const int n = WvlPixels();
  if (n == 0) return;
  const double first = TqqChannelWvl(0), last = TqqChannelWvl(n - 1);
  if (rangeLow < first - 0.1) rangeLow = first - 0.1;
  if (rangeHigh > last + 0.1) rangeHigh = last + 0.1;
}

int WvlSelectDlg_Class::DialogExchange_Local() {
  const int n = WvlPixels();
  HWND list = platform::GetDlgItem(window, kWvlList);
  if (exchange_direction != 0) {
    SpectralUnit = std::clamp(SpectralUnit, 0, 4);
    ClampRangeToPixels();
    // Shown ordered: a reciprocal unit turns the range round.
    double low = AngstromToSpectral(rangeLow), high = AngstromToSpectral(rangeHigh);
    if (low > high) std::swap(low, high);
    DlgSetDouble(kWvlLow, low);
    DlgSetDouble(kWvlHigh, high);
    DlgSetText(kWvlUnitSymbol, SpectralUnitSymbol());
    DlgSetText(kWvlUnitLabel, StrPrintf("Selected Wavelengths in %s", SpectralUnitSymbol()));
    DlgPutRadio(kWvlUnits, 4, SpectralUnit);
    // A unit change or a range selection puts the data again, so without the reset the rows would
    // be appended twice.
    platform::SendMessage(list, LB_RESETCONTENT, 0, 0);
    for (int i = 0; i < n; ++i) {
      const std::string text = StrPrintf("%.4g", AngstromToSpectral(TqqChannelWvl(i)));
      platform::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
      platform::SendMessage(list, LB_SETSEL, mask[static_cast<std::size_t>(i)] != 0,
                            static_cast<LPARAM>(i));
    }
    selected = WvlCount(mask);
  } else {
    double low = 0, high = 0;
    DlgGetDouble(kWvlLow, low);
    DlgGetDouble(kWvlHigh, high);
    rangeLow = SpectralToAngstrom(low), rangeHigh = SpectralToAngstrom(high);
    if (rangeLow > rangeHigh) std::swap(rangeLow, rangeHigh);
    const int shown = static_cast<int>(platform::SendMessage(list, LB_GETCOUNT, 0, 0));
    // Bounded by both counts, so mask entries without a row keep their value. LB_GETSEL's error
    // result is negative and counts as not selected.
    for (int i = 0; i < shown && i < n; ++i)
      mask[static_cast<std::size_t>(i)] =
          platform::SendMessage(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0 ? 1 : 0;
    selected = WvlCount(mask);
  }
  DlgExchangeInt(kWvlSkip, skip);
  return 0;
}

void WvlSelectDlg_Class::SelectRange() {
  BaseDialog_GetData();
  const int n = WvlPixels();
  skip = std::clamp(skip, 0, n);
  ClampRangeToPixels();
  int counter = 0;
  for (int i = 0; i < n; ++i) {
    const double w = TqqChannelWvl(i);
    std::uint8_t on = 0;
    // The counter advances only on pixels inside the range and starts over once it exceeds skip.
    // With skip 2 the first, fourth and seventh pixels inside the range are set. The 0.01 Angstrom
    // tolerance keeps a pixel that lies right at an end.
    if (w >= rangeLow - 0.01 && w <= rangeHigh + 0.01) {
      on = counter == 0 ? 1 : 0;
      if (++counter > skip) counter = 0;
    }
    mask[static_cast<std::size_t>(i)] = on;
  }
  BaseDialog_PutData();
}

int WvlSelectDlg_Class::DialogProcess(int control, int) {
  if (control == kWvlSelectAll) {
    for (int i = 0; i < WvlPixels(); ++i) mask[static_cast<std::size_t>(i)] = 1;
    // The list is put again first, so that the OK's read keeps every pixel.
    BaseDialog_PutData();
    DialogIDOK(0);
    return 0;
  }
  if (control == kWvlSelectRange) {
    SelectRange();
    return 0;
  }
  // The button's position in kWvlUnits is itself the spectral unit index, so the table's order
  // must not change.
  const int* unit = std::find(std::begin(kWvlUnits), std::end(kWvlUnits), control);
  if (unit != std::end(kWvlUnits)) {
    // The range is read in the old unit, then shown in the new one.
    BaseDialog_GetData();
    SpectralUnit = static_cast<int>(unit - std::begin(kWvlUnits));
    BaseDialog_PutData();
  }
  return 0;
}

int WvlSelectDlgRun(BaseDialog_Class* parent) {
  // The parent's controls are read before the run, so that the put after OK does not overwrite
  // what was typed there.
  if (parent != nullptr && parent->window != nullptr) parent->BaseDialog_GetData();
  WvlSelectDlg_Class& dlg = WvlSelectDlg();
  dlg.mask = TqqChanEnabled;
  const INT_PTR result = parent != nullptr && parent->window != nullptr
                             ? DialogDisplayStacked(&dlg, parent->window)
                             : DialogDisplay(&dlg);
  if (result == 1) {
    TqqChanEnabled = dlg.mask;
    InstrumentSettings.selectedPixels = dlg.selected;
  }
  if (parent != nullptr && parent->window != nullptr) {
    CurrentDialogObject = parent;
    if (result == 1) parent->BaseDialog_PutData();
    platform::SetFocus(parent->window);
  }
  return static_cast<int>(result);
}
