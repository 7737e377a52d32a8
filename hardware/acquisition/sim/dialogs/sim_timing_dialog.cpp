/*
 * Lets the user change the simulator's clock, counters, blade model and noise switches through
 * edit, a private copy of simbuffer. A reading of the controls marks the copy as pending and tries
 * to apply it; while a hardware action runs the attempt is put off, and a later reading or the
 * closing of the dialog tries again. Applying copies selected fields and then derives the timing
 * anew, since the frequencies depend on the counters. A second copy, backup, is taken at opening
 * and put back when the dialog ends with result 0.
 */
#include "hardware/acquisition/sim/dialogs/sim_timing_dialog.h"

#include <algorithm>
#include <string>

#include "core/heapobj.h"
#include "core/log.h"
#include "core/str_utils.h"
#include "hardware/link/hardware_window.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "platform/message_box.h"

namespace {

// A reading outside these ranges would stop the simulator deriving its
// timing (a zero clock or counter divides by zero in a simulation that may
// run from a remote command meanwhile): such a reading is refused, named
// and not taken.
struct GuardedField {
  // Control number, which links the entry to its bound item and to the numbers that ReportRefused
  // receives.
  int id;
  const char* label;
  double min, max;
};
// The limits repeat those given to the items in DialogWM_INITDIALOG_Local. The items check against
// their own limits and the message quotes these, so change both together.
constexpr GuardedField kGuarded[] = {
    {3004, "clk Hz", 1.0, 1e9},  {3001, "ctr0", 1, 1000000}, {3002, "ctr2a", 1, 1000000},
    {3005, "ctr2b", 1, 1000000}, {3046, "#blades", 1, 1000}, {3016, "oversampAD", 1, 64},
};

void WarningBox(const char* text, const char* title) {
  platform::MessageBox(nullptr, text, title,
                       platform::kMbOk | platform::kMbIconWarning | platform::kMbSystemModal);
}

zkp::heapobj<DruxSimDlg_Timing_Class>& TimingHolder() {
  static zkp::heapobj<DruxSimDlg_Timing_Class> holder;
  return holder;
}

}  // namespace

DruxSimDlg_Timing_Class::DruxSimDlg_Timing_Class() { template_name = "DRUXSIM_DLG"; }

// Takes both copies of the simulator, then binds the controls to edit, never to simbuffer, so that
// typing cannot alter a simulator in use. The object outlives a showing, so the copies are taken
// afresh and a pending mark from an earlier showing is cleared.
int DruxSimDlg_Timing_Class::DialogWM_INITDIALOG_Local() {
  LogDiagnose("DruxSimDlg_Timing_Class::DialogWM_INITDIALOG_Local() start");
  SimBuffer_Assign(backup, simbuffer);
  SimBuffer_Assign(edit, simbuffer);
  pending = 0;
  SimBuffer& s = edit;
  ChopperModel& c = s.chopper;
  items.DlgItemContainer_Clear();
  items.DlgItemContainer_AddDoubleRange(&s.fclk, 3004, s.fclk, 1.0, 1e9);
  items.DlgItemContainer_AddIntRange(&s.ctr0, 3001, s.ctr0, 1, 1000000);
  items.DlgItemContainer_AddIntRange(&s.ctr2a, 3002, s.ctr2a, 1, 1000000);
  items.DlgItemContainer_AddIntRange(&s.ctr2b, 3005, s.ctr2b, 1, 1000000);
  items.DlgItemContainer_AddDouble(&s.fAD_bin, 3061, s.fAD_bin);
  items.DlgItemContainer_AddDouble(&s.fchop, 3062, s.fchop);
  items.DlgItemContainer_AddDouble(&s.fcomp, 3063, s.fcomp);
  items.DlgItemContainer_AddDouble(&s.fanl, 3064, s.fanl);
  items.DlgItemContainer_AddDouble(&s.fbuf, 3066, s.fbuf);
  items.DlgItemContainer_AddDouble(&s.fblade, 3068, s.fblade);
  items.DlgItemContainer_AddIntRange(&s.nblade, 3046, s.nblade, 1, 1000);
  items.DlgItemContainer_AddIntRange(&c.blade_mode, 3092, c.blade_mode, 0, 1);
  // The blade series has coef.size() terms; nFC counts the ones used.
  const int ncoef = std::max(static_cast<int>(c.coef.size()), 1);
  // The upper limit follows the length of the series, and the starting value is forced into it:
  // with 8 coefficients a stored 12 is shown as 8, and with an empty series both limit and value
  // are 1.
  items.DlgItemContainer_AddIntRange(&c.nfc_blade, 3098, std::clamp(c.nfc_blade, 1, ncoef), 1,
                                     ncoef);
  items.DlgItemContainer_AddDouble(&c.level_min, 3084, c.level_min);
  items.DlgItemContainer_AddDouble(&c.level_max, 3086, c.level_max);
  items.DlgItemContainer_AddDoubleRange(&c.alpha, 3088, c.alpha, 1e-9, 1.0);
  items.DlgItemContainer_AddDoubleRange(&c.beta, 3090, c.beta, 0.0, 0.5);
  items.DlgItemContainer_AddCheck(&s.noise_thermal, 31035, s.noise_thermal);
  items.DlgItemContainer_AddCheck(&s.noise_shot, 31037, s.noise_shot);
  items.DlgItemContainer_AddCheck(&s.noise_modulation, 31038, s.noise_modulation);
  items.DlgItemContainer_AddCheck(&s.noise_quantization, 3039, s.noise_quantization);
  items.DlgItemContainer_AddIntRange(&s.oversampAD, 3016, std::max(s.oversampAD, 1), 1, 64);
  items.DlgItemContainer_WriteThroughAll();
  // The flag is set on the guarded items alone; blade mode, term count, alpha and beta also have
  // ranges but are not marked for refusal.
  for (auto& item : items.items)
    for (const GuardedField& g : kGuarded)
      if (item->control_id == g.id) item->refuse_outside = 1;
  // The six frequencies are results of the clock and counters, so they are shown but cannot be
  // typed.
  for (int id : {3061, 3062, 3063, 3064, 3066, 3068}) DlgEnableItem(id, 0);
  LogDiagnose("DruxSimDlg_Timing_Class::DialogWM_INITDIALOG_Local() done");
  return 0;
}

// Acts on readings of an open window only. Refused values are reported first; the rest of the
// reading is then marked pending before ApplyEdits, which does nothing without that mark.
int DruxSimDlg_Timing_Class::DialogExchange_Local() {
  if (exchange_direction != 0 || window == nullptr) return 0;
  ReportRefused();
  pending = 1;
  ApplyEdits();
  return 0;
}

// Shows one message for each refused control, with its label and limits from kGuarded; a number
// not found there is passed over in silence.
void DruxSimDlg_Timing_Class::ReportRefused() {
  for (int id : items.DlgItemContainer_TakeRefused()) {
    for (const GuardedField& g : kGuarded) {
      if (g.id != id) continue;
      DlgErrorBox(StrPrintf("%s must lie between %g and %g; the value typed was not taken.",
                            g.label, g.min, g.max)
                      .c_str(),
                  0, "Drux Timing Controls");
    }
  }
}

// Returns 0 when nothing is waiting or the edits went in, and -1 when a hardware action holds them
// back. In that case pending stays 1, which the filter test and the closing of the dialog rely on.
int DruxSimDlg_Timing_Class::ApplyEdits() {
  if (pending == 0) return 0;
  // A simulated acquisition runs inside a hardware action: the simulator it
  // reads is left alone until the next reading finds none running.
  if (HardwareActionDepth() > 0) return -1;
  // Assigning through the DasTiming base replaces the timing part only, so the simulator's cards,
  // tables and optical state stay as they are.
  DasTiming& live = simbuffer;
  live = static_cast<const DasTiming&>(edit);
  ChopperModel& c = simbuffer.chopper;
  // The blade settings are copied one by one, because the rest of the chopper model, such as its
  // coefficients, is not edited here.
  c.blade_mode = edit.chopper.blade_mode, c.nfc_blade = edit.chopper.nfc_blade;
  c.level_min = edit.chopper.level_min, c.level_max = edit.chopper.level_max;
  c.alpha = edit.chopper.alpha, c.beta = edit.chopper.beta;
  simbuffer.noise_thermal = edit.noise_thermal, simbuffer.noise_shot = edit.noise_shot;
  simbuffer.noise_modulation = edit.noise_modulation;
  simbuffer.noise_quantization = edit.noise_quantization;
  simbuffer.oversampAD = edit.oversampAD;
  // The frequencies copied from edit may be older than its counters, since
  // DialogProcess_ShowEnable is what refreshes them there. Deriving again makes the live timing,
  // buffer size and cards agree.
  SimBuffer_Refresh(simbuffer);
  pending = 0;
  return 0;
}

// Derives from edit rather than simbuffer, so the frequencies can be previewed even while a
// measurement keeps the edits from being applied.
int DruxSimDlg_Timing_Class::DialogProcess_ShowEnable() {
  SimBuffer_Refresh(edit);
  LogDiagnoseS(
      StrPrintf("DruxSimDlg_Timing_Class::DialogProcess_ShowEnable(): fclk=%.3f, "
                "fAD_bin=%.3f, fAD_clk=%.3f",
                edit.fclk, edit.fAD_bin, edit.fAD_clk));
  // The addresses identify the items, so they must be the same members that were bound at opening.
  for (double* v : {&edit.fAD_bin, &edit.fbuf, &edit.fcomp, &edit.fanl, &edit.fchop, &edit.fblade})
    items.DlgItemContainer_SetDouble(v, *v);  // the item too, so the next put shows it
  return 0;
}

int DruxSimDlg_Timing_Class::DialogProcess(int control_id, int notification) {
  switch (control_id) {
    case 3008:
      LogDiagnoseS(
          StrPrintf("DruxSimDlg_Timing_Class::DialogProcess::dDruxSimRefreshButton "
                    "received Notify=0x%04x",
                    notification));
      // The order matters: read what was typed, derive from it, then write the controls, which
      // would otherwise show the earlier frequencies.
      BaseDialog_GetData();
      DialogProcess_ShowEnable();
      BaseDialog_PutData();
      return 1;
    case 3010:
      LogDiagnoseS(
          StrPrintf("DruxSimDlg_Timing_Class::DialogProcess::dDruxSimFilterTestButton "
                    "received Notify=0x%04x",
                    notification));
      WarningBox("FilterAnalyze begin", "FilterAnalyze");
      // The analysis drives the live simulator's card 0 with the edits
      // applied; a running acquisition is never disturbed.
      BaseDialog_GetData();
      // A mark still set after the reading means a hardware action blocked the edits. The analysis
      // is then left out, and the closing message says so.
      if (pending == 0) SimBuffer_FilterAnalyze(simbuffer, simbuffer.nscan / 10);
      WarningBox(pending == 0 ? "FilterAnalyze results in Diagnose.log"
                              : "FilterAnalyze not run: a measurement is running",
                 "FilterAnalyze");
      return 1;
    case 3011: {
      LogDiagnoseS(
          StrPrintf("DruxSimDlg_Timing_Class::DialogProcess::dDruxSimNoiseEstTestButton "
                    "received Notify=0x%04x",
                    notification));
      WarningBox("dDruxSimNoiseEstTestButton begin", "dDruxSimNoiseEstTestButton");
      // The estimate of the generator in use; its tables go to diagnose.log.
      if (PSG_Class* psg = CurrentPsg(); psg != nullptr) psg->Estimate1RevNoise2_new();
      WarningBox("dDruxSimNoiseEstTestButton results in Diagnose.log",
                 "dDruxSimNoiseEstTestButton");
      return 1;
    }
    default: return 0;
  }
}

// Result 0 drops waiting edits and restores the backup; another result gives pending edits a last
// attempt.
int DruxSimDlg_Timing_Class::DialogDisplayFinish(INT_PTR display_result) {
  LogDiagnoseS(StrPrintf("DruxSimDlg_Timing_Class::DialogDisplayFinish(displayrtn=%d)",
                         static_cast<int>(display_result)));
  if (display_result == 0) {
    pending = 0;
    SimBuffer_Assign(simbuffer, backup);
  } else {
    ApplyEdits();
  }
  // Derives once more after either path, so that a restored simulator also has its buffer and
  // cards set up for the restored counters.
  if (HardwareActionDepth() == 0) SimBuffer_Refresh(simbuffer);
  return 0;
}

void DruxSimDlg_Timing_Show() {
  zkp::heapobj<DruxSimDlg_Timing_Class>& holder = TimingHolder();
  if (holder.peek() == nullptr) {
    LogDiagnose("Creating DruxSimDlg_Timing via heapobj<>");
    LogDiagnoseS(
        StrPrintf("sizeof(DruxSimDlg_Timing_Class)=%d, "
                  "sizeof(zkp::heapobj<DruxSimDlg_Timing_Class>)=%d",
                  static_cast<int>(sizeof(DruxSimDlg_Timing_Class)),
                  static_cast<int>(sizeof(zkp::heapobj<DruxSimDlg_Timing_Class>))));
  }
  // The kept object is used again for later showings; its bindings and copies are rebuilt at each
  // opening.
  DruxSimDlg_Timing_Class* dialog = holder.get();
  LogDiagnoseEx("BEFORE DialogDisplay", 1);
  const INT_PTR result = DialogDisplay(dialog);
  LogDiagnoseEx(StrPrintf("AFTER DialogDisplay, RTN=%d", static_cast<int>(result)).c_str(), 1);
}

void ResetDruxSimDlg_Timing() { TimingHolder() = zkp::heapobj<DruxSimDlg_Timing_Class>(); }
