// The signal display's settings dialog ("TQQ_IDISPLAYSIG_DLG", "Display
// Signal"): every channel's spectrum or one channel's waveform, the total
// intensity, AC and DC and auto-scale choices of the rotating compensator,
// the revolutions per displayed block and the polarizer; and the dark-offset
// measurement ("Calc. &DC offset"). The dialog always opens with the same
// values (the channel number excepted); the display uses what OK returns.
#pragma once

#include <functional>

#include "core/base_dialog.h"
#include "hardware/multichannel/dialogs/tqq_live_settings.h"

class TqqSignalDlg_Class final : public BaseDialog_Class, public TqqLiveSettings {
 public:
  TqqSignalDlg_Class();

  int DialogExchange_Local() override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
  int DialogProcess(int control, int notification) override;

  // The dark-offset measurement of "Calc. &DC offset" (the acquisition's),
  // with the revolutions asked for.
  std::function<int(int revs)> dcOffset;
};

// The one dialog object, made at the first use and kept.
TqqSignalDlg_Class& TqqSignalDlg();
// Drops the object (tests).
void ResetTqqSignalDlg();
