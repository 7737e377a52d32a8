// The Scope Display dialog: the live signal display's settings, edited at
// the start of a display in scope mode and while it runs. The display reads
// the fields on every pass; a change of a setting that needs a new run
// (gain, detector, shutter, revolutions, harmonics, recording, noise test,
// detail, spectrum extraction) asks for a restart when the dialog closes.
#include <algorithm>
#include <string>

#include "core/str_utils.h"
#include "hardware/measurement/procedures/drux_scan.h"
#include "hardware/measurement/signal/signal_display.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"

namespace {

const int kScopeDetectorIds[4] = {14001, 14003, 14004, 14006};
const int kScopeModeIds[5] = {3006, 3007, 3008, 3026, 3034};
const int kScopeSpectrumOnIds[2] = {3009, 3010};
// "Spectrum Off", then the seven views in their order of value.
const int kScopeViewIds[8] = {3027, 3033, 3039, 3035, 3036, 3038, 3041, 3037};
const char* const kScopeStepTexts[10] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};

}  // namespace

ScopeDlg_Class ScopeDlg;

ScopeDlg_Class::ScopeDlg_Class() {
  template_name = "DRUX_SCOPE_DLG";
  gain_texts_ = {"Auto", "1"};
}

void ScopeDlg_Class::FollowHarmonic(int h0) {
  if (h0 == fnorm) return;
  fnorm = h0;
  fmax = std::max(2 * h0, 20);
}

int ScopeDlg_Class::BaseDialog_ExchangeAll() {
  // The gain list: "Auto" (100), then the generator's gains by index.
  std::vector<const char*> gains;
  for (const std::string& t : gain_texts_) gains.push_back(t.c_str());
  int gain_item = gain_sel == 100 ? 0 : gain_sel + 1;
  DlgExchangeComboList(3004, static_cast<int>(gains.size()), gains.data(), gain_item);
  if (exchange_direction == 0) gain_sel = gain_item <= 0 ? 100 : gain_item - 1;
  int step_item = extract_step - 1;
  DlgExchangeComboList(3049, 10, kScopeStepTexts, step_item);
  if (exchange_direction == 0) extract_step = std::clamp(step_item + 1, 1, 10);
  DlgExchangeInt(3047, extract_offset);
  DlgExchangeRadio(kScopeSpectrumOnIds, 2, spectrum_on);
  DlgExchangeRadio(kScopeViewIds, 8, spectrum_view);
  DlgExchangeRadio(kScopeDetectorIds, 4, detector);
  int mode_item = display_mode - 1;
  DlgExchangeRadio(kScopeModeIds, 5, mode_item);
  if (exchange_direction == 0) display_mode = std::clamp(mode_item + 1, 1, 5);
  DlgExchangeInt(3014, fnorm);
  DlgExchangeInt(3001, fmax);
  DlgExchangeInt(3029, max_pts);
  DlgExchangeDouble(3025, max_time);
  DlgExchangeInt(211, ::Revs);
  DlgExchangeCheck(3005, show_bkgd);
  DlgExchangeCheck(3017, show_sig_stats);
  DlgExchangeCheck(3021, show_spec_stats);
  DlgExchangeCheck(3011, spec_normalized);
  DlgExchangeCheck(3016, spec_coadd_rms);
  DlgExchangeCheck(3018, spec_coadd_sig);
  DlgExchangeCheck(3019, shuttered);
  DlgExchangeCheck(3030, data_to_exp);
  DlgExchangeCheck(3023, noise_test);
  DlgExchangeCheck(3022, detailed_sel);
  DlgExchangeCheck(3031, extract_fc);
  DlgExchangeCheck(3042, dump_buf_t);
  DlgExchangeCheck(3044, dump_buf_avestd);
  DlgExchangeCheck(3046, dump_spec_t);
  DlgExchangeCheck(3051, dump_spec_avestd);
  return 0;
}

int ScopeDlg_Class::DialogWM_INITDIALOG_Local() {
  const Mono_Class* mono = CurMono;
  DlgEnableItem(14003, mono != nullptr && mono->AuxRTActive != 0 ? 1 : 0);
  DlgShowEnableItem(14004, mono != nullptr && mono->RefRTActive != 0 ? 1 : 0);
  DlgShowEnableItem(14006, mono != nullptr && mono->AuxMainActive != 0 ? 1 : 0);
  if (mono != nullptr) {
    if (mono->AuxRTActive != 0 && mono->UseAuxRT != 0)
      detector = 1;
    else if (mono->RefRTActive != 0 && mono->UseRefRT != 0)
      detector = 2;
    else if (mono->AuxMainActive != 0 && mono->UseAuxMain != 0)
      detector = 3;
    else
      detector = 0;
  }
  gain_texts_ = {"Auto"};
  for (const GainEntry& g : CurrentPsg()->gainTable)
    gain_texts_.push_back(g.inUse >= 1 ? StrPrintf("%d", static_cast<int>(g.inUse))
                                       : StrPrintf("%.2f", g.inUse));
  for (int id : {3017, 3021, 3011, 3016, 3018}) DlgEnableItem(id, 0);
  bkgd_req = restart_req = 0;
  at_open_ = *this;
  revs_at_open_ = ::Revs;
  return 0;
}

int ScopeDlg_Class::ExtractionSwitch(int from_control) {
  if (from_control != 0) extract_fc = DlgIsChecked(3031) != 0 ? 1 : 0;
  if (extract_fc != 0) {
    detailed_sel = 1;
    if (window != nullptr) DlgSetCheck(3022, 1);
  } else {
    spectrum_view = 0;
    if (window != nullptr) DlgPutRadio(kScopeViewIds, 8, spectrum_view);
  }
  if (window != nullptr)
    for (int k = 1; k < 8; ++k) DlgEnableItem(kScopeViewIds[k], extract_fc);
  return 0;
}

int ScopeDlg_Class::BaseDialog_InitDisplay() {
  // The values go into the controls after this; the switch works on the
  // fields.
  ExtractionSwitch(0);
  exchange_direction = 1;
  BaseDialog_ExchangeAll();
  return 1;
}

int ScopeDlg_Class::BaseDialog_Validate() {
  // A refused value keeps the dialog open with the value to mend.
  const char* refusal = nullptr;
  if (::Revs < 1 || ::Revs > 5000)
    refusal = "Revs per Measurement must lie between 1 and 5000.";
  else if (fnorm < 1)
    refusal = "Fnorm must be 1 or more.";
  else if (fmax < fnorm)
    refusal = "Fmax must not lie below Fnorm.";
  else if (max_time < 0)
    refusal = "MaxTime(sec) must not be negative.";
  else if (max_pts < 0)
    refusal = "MaxPts must not be negative.";
  else if (extract_offset < 0 || extract_offset > 9)
    refusal = "Extract Offset must lie between 0 and 9.";
  if (refusal == nullptr) return 0;
  // The store keeps the values it opened with until the controls hold
  // acceptable ones; a pressed "CoAdd-->Bkgd" stays pressed.
  const int bkgd = bkgd_req;
  static_cast<ScopeDlg_Settings&>(*this) = at_open_;
  bkgd_req = bkgd;
  ::Revs = revs_at_open_;
  DlgErrorBox(refusal, 0, "Scope Display");
  return 1;
}

int ScopeDlg_Class::DialogProcess(int control_id, int /*notification*/) {
  switch (control_id) {
    case 3031: ExtractionSwitch(1); return 1;
    case 3012: bkgd_req = 1; return 1;
    case 3032:
      restart_req = 1;
      exchange_direction = 0;
      DialogIDOK(0);
      return 1;
    case 3052: return 1;
    default: return 0;
  }
}

int ScopeDlg_Class::DialogDisplayFinish(INT_PTR /*display_result*/) {
  const ScopeDlg_Settings& a = at_open_;
  if (gain_sel != a.gain_sel || detector != a.detector || shuttered != a.shuttered ||
      ::Revs != revs_at_open_ || fnorm != a.fnorm || fmax != a.fmax ||
      data_to_exp != a.data_to_exp || noise_test != a.noise_test ||
      detailed_sel != a.detailed_sel || extract_fc != a.extract_fc ||
      extract_offset != a.extract_offset || extract_step != a.extract_step)
    restart_req = 1;
  return 0;
}
