/*
 * Carries the signal display's settings between the dialog's controls and one kept object. Filling
 * the controls first restores fixed defaults, all but the channel, which keeps its last value. OK
 * reads the controls and then forces channel and revolutions into range, while the dark-offset
 * button hands its work to the dcOffset callback.
 */
#include "hardware/multichannel/dialogs/tqq_signal_dlg.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "hardware/multichannel/tqq/det_config.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace {

constexpr int kSigAll = 610, kSigSingle = 3003, kSigChannel = 213, kSigTotal = 3004,
              kSigAcDc = 3000, kSigAutoScale = 3001, kSigRevs = 211, kSigPol = 256,
              kSigDcOffset = 500;

std::unique_ptr<TqqSignalDlg_Class>& SignalHolder() {
  static std::unique_ptr<TqqSignalDlg_Class> holder;
  return holder;
}

}  // namespace

TqqSignalDlg_Class::TqqSignalDlg_Class() { template_name = "TQQ_IDISPLAYSIG_DLG"; }

TqqSignalDlg_Class& TqqSignalDlg() {
  if (!SignalHolder()) SignalHolder() = std::make_unique<TqqSignalDlg_Class>();
  return *SignalHolder();
}

void ResetTqqSignalDlg() { SignalHolder().reset(); }

int TqqSignalDlg_Class::DialogExchange_Local() {
  if (exchange_direction != 0) {
    allChannels = 1, totalIntensity = 0, acDc = 0, autoScale = 1, revs = 1, polarizer = 45.0;
    DlgSetCheck(kSigAll, BST_CHECKED);
    DlgSetCheck(kSigSingle, BST_UNCHECKED);
  } else {
    allChannels = DlgIsChecked(kSigAll) ? 1 : 0;
  }
  // Without the rotating compensator both choices are forced to 0 in either direction, so no
  // earlier value survives behind the hidden controls.
  if (RceDetConfig.rceFlag == 0) {
    totalIntensity = 0, acDc = 0;
    for (int id : {kSigTotal, kSigAcDc, kSigAutoScale}) DlgShowItem(id, 0);
  } else {
    DlgExchangeCheck(kSigTotal, totalIntensity);
    DlgExchangeCheck(kSigAcDc, acDc);
    DlgExchangeCheck(kSigAutoScale, autoScale);
  }
  DlgExchangeInt(kSigRevs, revs);
  DlgExchangeInt(kSigChannel, channel);
  DlgExchangeDouble(kSigPol, polarizer);
  return 0;
}

int TqqSignalDlg_Class::BaseDialog_OkLocal(INT_PTR& result) {
  BaseDialog_GetData();
  const int refused = BaseDialog_Validate();
  // At least 1, so the clamp's upper bound never drops below 0: with no channels the channel
  // becomes 0.
  const int total = std::max(TqqChannels.count + TqqChannels.align, 1);
  channel = std::clamp(channel, 0, total - 1);
  revs = std::clamp(revs, 1, 2000);
  result = 1;
  return refused;
}

int TqqSignalDlg_Class::DialogProcess(int control, int) {
  if (control != kSigDcOffset) return 0;
  // Read straight from the control, as revs may not hold the typed number yet; 3 or a blank field
  // measures with 10 revolutions.
  const int asked = std::atoi(platform::GetDlgItemTextS(window, kSigRevs).c_str());
  if (dcOffset) dcOffset(std::max(asked, 10));
  platform::SetFocus(window);
  return 1;
}
