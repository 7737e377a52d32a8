// The instrument's "Wavelength Selection" dialog
// ("INSTRUMENT_WVL_SELECT_DLG"): which detector pixels the scans measure.
// The list shows every pixel's wavelength in the spectral unit chosen by
// the unit buttons; "Select Range" selects the pixels within a wavelength
// range, every (skip + 1)-th; "Select All" selects every pixel and closes.
// The scan dialogs open it. UI thread.
#pragma once

#include <array>
#include <cstdint>

#include "core/base_dialog.h"
#include "hardware/multichannel/tqq/det_config.h"

class WvlSelectDlg_Class final : public BaseDialog_Class {
 public:
  WvlSelectDlg_Class() { template_name = "INSTRUMENT_WVL_SELECT_DLG"; }

  int DialogExchange_Local() override;
  int DialogProcess(int control, int notification) override;

  // The remembered range (Angstrom) and the pixels skipped between two
  // selected ones by "Select Range".
  double rangeLow = 0.0, rangeHigh = 1e9;
  int skip = 0;
  // The selection being edited, one byte per pixel, and how many are set;
  // the pixel mask takes it only on OK.
  std::array<std::uint8_t, kTqqMaxChannels> mask{};
  int selected = 0;

 private:
  void ClampRangeToPixels();
  void SelectRange();
};

// The one dialog object.
WvlSelectDlg_Class& WvlSelectDlg();

// Runs the dialog over the pixel selection (the mask and the instrument's
// selected-pixel count); with a parent dialog, its values are read first
// and put again after OK, and it is the current dialog again afterwards.
// The dialog's result (1 OK).
int WvlSelectDlgRun(BaseDialog_Class* parent);
