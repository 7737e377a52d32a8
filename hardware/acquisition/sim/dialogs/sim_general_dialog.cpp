/*
 * Runs the dialog that edits the simulator's general settings and the simulation parameter list.
 * The controls are bound to copies held by the dialog: Reload fills the settings from the
 * simulator, and every reading of the controls marks them pending and tries Apply. Apply holds
 * back while a hardware action runs, and the end of the dialog tries once more. The parameter list
 * is copied from the generator at the start and goes back only on OK, while its configuration
 * buttons work on the dialog's copy.
 */
#include "hardware/acquisition/sim/dialogs/sim_general_dialog.h"

#include <algorithm>

#include "core/hardware_port.h"
#include "core/heapobj.h"
#include "core/log.h"
#include "core/str_utils.h"
#include "hardware/acquisition/sim/sim_buffer.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/simulation_config.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"

namespace {

constexpr const char* kSection = "Simulation";
constexpr const char* kTitle = "DruxSim General Controls";

// One dialog object serves every showing, so its members outlive the window; initialisation
// therefore has to reset whatever must not carry over.
zkp::heapobj<DruxSimDlg_General_Class>& GeneralHolder() {
  static zkp::heapobj<DruxSimDlg_General_Class> holder;
  return holder;
}

// The records the two non-linearity boxes stand for; null before the
// hardware initialisation has loaded the simulator's models.
SimCard* FirstCard() { return simbuffer.cards.empty() ? nullptr : &simbuffer.cards[0]; }
// The outer list and its first row are both checked, since either may be empty. Callers fetch the
// pointer afresh each time instead of keeping it.
Preamp* FirstPreamp() {
  return simbuffer.druxsim_preamp_db.empty() || simbuffer.druxsim_preamp_db[0].empty()
             ? nullptr
             : &simbuffer.druxsim_preamp_db[0][0];
}

void LogButton(const char* what, int notification) {
  LogDiagnoseS(
      StrPrintf("DruxSimDlg_General_Class::DialogProcess:: %s Notify=0x%04x, "
                "LBN_SELCHANGE=0x%04x ",
                what, notification, 1));
}

}  // namespace

DruxSimDlg_General_Class::DruxSimDlg_General_Class() { template_name = "DRUXSIM_GENERAL_DLG"; }

// Takes the simulator's present state as the starting point of the controls; a box without a
// record behind it reads 0.
void DruxSimDlg_General_Class::Reload() {
  Settings& s = settings;
  s.mode = SimulateFullBuffer.load();
  s.source_model = simbuffer.source_model;
  s.nAmps = simbuffer.nAmps, s.chop_sig = simbuffer.chop_sig;
  const ChopperModel& c = simbuffer.chopper;
  s.chop_model = c.chop_model, s.imperfections = c.imperfections, s.jitters = c.jitters;
  s.nfc = c.nfc;
  s.opt_calc_model = simbuffer.opt_calc_model;
  s.filter_model = simbuffer.filter_model;
  s.max_coadd = simbuffer.max_coadd;
  s.das_nonlin = FirstCard() != nullptr ? FirstCard()->das_nonlin : 0;
  s.det_nonlin = FirstPreamp() != nullptr ? FirstPreamp()->nonLinearOn : 0;
  // Settings that were read earlier but never applied are dropped here, because the values just
  // loaded replace them.
  pending = 0;
}

void DruxSimDlg_General_Class::Apply() {
  // Without this check the end of a dialog whose controls were never read would write the loaded
  // values back over the simulator.
  if (pending == 0) return;
  // A simulated acquisition runs inside a hardware action: the simulator it
  // reads is left alone until a later reading (or the dialog's end) finds
  // none running.
  if (HardwareActionDepth() > 0) return;
  const Settings& s = settings;
  SimulateFullBuffer = s.mode;
  simbuffer.source_model = s.source_model;
  simbuffer.nAmps = s.nAmps, simbuffer.chop_sig = s.chop_sig;
  ChopperModel& c = simbuffer.chopper;
  c.chop_model = s.chop_model, c.imperfections = s.imperfections, c.jitters = s.jitters;
  c.nfc = s.nfc;
  simbuffer.opt_calc_model = s.opt_calc_model;
  simbuffer.filter_model = s.filter_model;
  simbuffer.max_coadd = s.max_coadd;
  // The record may be missing, in which case the box's value has nowhere to go and is ignored.
  if (SimCard* card = FirstCard()) card->das_nonlin = s.das_nonlin;
  if (Preamp* p = FirstPreamp()) p->nonLinearOn = s.det_nonlin;
  // Cleared only after everything is written; the early return above leaves it set, which is what
  // makes a later call try again.
  pending = 0;
}

int DruxSimDlg_General_Class::DialogWM_INITDIALOG_Local() {
  LogDiagnose("DruxSimDlg_General_Class::DialogWM_INITDIALOG_Local() start");
  // Has to come before the bindings, which take their initial values from the settings.
  Reload();
  Settings& s = settings;
  // The container belongs to the reused dialog object, so the bindings of an earlier showing are
  // removed before new ones are added.
  items.DlgItemContainer_Clear();
  // The three buttons stand for the mode values 0, 1 and 99, which are not consecutive and so are
  // listed explicitly.
  items.DlgItemContainer_AddRadioList(&s.mode, {1003, 1005, 1006}, {0, 1, 99}, s.mode);
  items.DlgItemContainer_AddRadioByPosition(&s.source_model, {1007, 1009, 1010});
  items.DlgItemContainer_AddDouble(&s.nAmps, 3004, s.nAmps);
  items.DlgItemContainer_AddDouble(&s.chop_sig, 3005, s.chop_sig);
  items.DlgItemContainer_AddRadioByPosition(&s.chop_model, {1025, 1026, 1027});
  items.DlgItemContainer_AddCheck(&s.imperfections, 3003, s.imperfections);
  items.DlgItemContainer_AddCheck(&s.jitters, 3006, s.jitters);
  // At least 1, so that the range and the clamp stay valid with no chopper terms. With 8 terms an
  // nfc of 12 is shown as 8; with none it is shown as 1.
  const int nterms = std::max(static_cast<int>(simbuffer.chopper.chop_fc.size()), 1);
  items.DlgItemContainer_AddIntRange(&s.nfc, 3007, std::clamp(s.nfc, 1, nterms), 1, nterms);
  items.DlgItemContainer_AddRadioByPosition(&s.opt_calc_model, {1030, 1031});
  items.DlgItemContainer_AddRadioByPosition(&s.filter_model, {1036, 1037, 1038});
  items.DlgItemContainer_AddRadioByPosition(&s.max_coadd, {1040, 1041, 1042});
  // Before the hardware initialisation the simulator has no card and no
  // preamplifier: the two boxes stay unbound and greyed.
  if (FirstCard() != nullptr)
    items.DlgItemContainer_AddCheck(&s.das_nonlin, 3008, s.das_nonlin);
  else
    DlgEnableItem(3008, 0);
  if (FirstPreamp() != nullptr)
    items.DlgItemContainer_AddCheck(&s.det_nonlin, 3009, s.det_nonlin);
  else
    DlgEnableItem(3009, 0);
  // Edits stay in this copy, so leaving the dialog without OK does not change the generator's
  // list.
  NamedParmList copy;
  for (const NamedParm& e : CurrentPsg()->simParms) NamedParmList_Append(copy, e);
  list.swap(copy);
  // No entry is in the edit buffer yet. Left over from an earlier showing, the index would let the
  // next reading store an old buffer into the new list.
  loaded = -1;
  edit = NamedParm{};  // an empty list shows (and stores into) an empty entry
  DruxSimDlg_General_BindParm();
  items.DlgItemContainer_WriteThroughAll();
  LogDiagnose("DruxSimDlg_General_Class::DialogWM_INITDIALOG_Local() done");
  return 0;
}

// Moves the selected entry into the edit buffer, rebuilds the display lines and binds the controls
// to the buffer. Since the controls refer to edit and not to a list element, the list can be
// swapped or resized without leaving a binding behind.
int DruxSimDlg_General_Class::DruxSimDlg_General_BindParm() {
  const int n = static_cast<int>(list.size());
  // With an empty list or no valid selection the buffer and loaded stay as they are.
  if (n > 0 && selection >= 0 && selection < n) {
    loaded = selection;
    NamedParm_Copy(edit, list[static_cast<std::size_t>(selection)]);
  }
  // Rebuilt each time, because a stored edit or a configuration reading may have changed what the
  // lines show; it also refreshes the nominal values of bound autosynch entries.
  NamedParmList_Lines(list, lines);
  items.DlgItemContainer_AddListByPosition(&selection, 1013, lines);
  items.DlgItemContainer_AddText(&edit.name, 1016, edit.name);
  items.DlgItemContainer_AddCheck(&edit.autosynch, 3412, edit.autosynch);
  items.DlgItemContainer_AddCheck(&edit.errsim, 3413, edit.errsim);
  items.DlgItemContainer_AddDouble(&edit.nominal, 1015, edit.nominal);
  items.DlgItemContainer_AddDouble(&edit.sim_error, 1018, edit.sim_error);
  items.DlgItemContainer_AddDouble(&edit.std_meas, 1020, edit.std_meas);
  items.DlgItemContainer_AddDouble(&edit.std_submeas, 1022, edit.std_submeas);
  items.DlgItemContainer_WriteThroughAll();
  return 0;
}

int DruxSimDlg_General_Class::DialogExchange_Local() {
  // Nonzero means towards the controls: the selected entry is loaded first so that the exchange
  // shows it.
  if (exchange_direction != 0) {
    DruxSimDlg_General_BindParm();
    items.DlgItemContainer_ExchangeAll(1);
    return 0;
  }
  // The target is loaded, not selection: after a click in the list selection already names the
  // entry to show next, while the buffer still belongs to the previous one. The bounds skip the
  // store when nothing was loaded.
  if (loaded >= 0 && loaded < static_cast<int>(list.size()))
    NamedParm_Copy(list[static_cast<std::size_t>(loaded)], edit);
  items.DlgItemContainer_ExchangeAll(0);
  // Set before the attempt, so a reading made during a hardware action is remembered and applied
  // later.
  pending = 1;
  Apply();
  return 0;
}

void DruxSimDlg_General_Class::ReadAll() { BaseDialog_GetData(); }
void DruxSimDlg_General_Class::PutAll() { BaseDialog_PutData(); }

int DruxSimDlg_General_Class::DialogProcess(int control_id, int notification) {
  switch (control_id) {
    case 1013:
      LogButton("a dDruxSim_ParmListBox received", notification);
      if (notification != LBN_SELCHANGE) return 0;
      // The order matters: reading stores the entry being left and takes the new selection, and
      // writing then loads the newly selected entry into the edit controls.
      ReadAll();
      PutAll();
      return 1;
    case 1001:
    case 1002: {
      LogButton(control_id == 1001 ? "dDruxSim_parmlist_savecnf button"
                                   : "dDruxSim_parmlist_saveall button",
                notification);
      // Brings the latest edits into the list before it is saved.
      ReadAll();
      // Marking every entry makes NamedParmList_SaveCnf write them all, not only those that
      // already have a line.
      if (control_id == 1002)
        for (NamedParm& e : list) e.enabled = 1;
      if (NamedParmList_SaveCnf(list, kSection) != 0)
        DlgErrorBox(
            "The simulation parameters could not be written to hardware.cnf; "
            "the file is as it was.",
            0, kTitle);
      PutAll();
      return 1;
    }
    case 1023: {
      LogButton("dDruxSim_parmlist_readcnf button", notification);
      std::string error;
      // Fills the dialog's copy alone; the generator gets the values on OK. Since a bad line
      // changes nothing, the list shown after the message is the one from before.
      if (NamedParmList_ReadCnf(list, kSection, &error) != 0)
        DlgErrorBox((error + "\nNothing was read; the list is as it was.").c_str(), 0, kTitle);
      PutAll();
      return 1;
    }
    case 1033:
      LogButton("dDruxSim_savecnfbutton button", notification);
      PutAll();
      return 1;
    case 1032:
      LogButton("dDruxSim_readcnfbutton button", notification);
      PutAll();
      return 1;
    case 3412:
    case 3413:
      if (notification == BN_CLICKED) {
        // Stores the changed flag, and the write below then redraws the entry's line, whose error
        // part appears only with errsim set.
        ReadAll();
      } else {
        LogButton("dDruxSim_readcnfbutton button", notification);
      }
      PutAll();
      return 1;
    default: return 0;
  }
}

int DruxSimDlg_General_Class::BaseDialog_OkLocal(INT_PTR& result) {
  // Has to come first: it does the reading that puts the last edits into the list copied below.
  BaseDialog_Class::BaseDialog_OkLocal(result);
  // The edit buffer went into its entry with the reading; the generator
  // takes the whole list.
  NamedParmList copy;
  // The new list is built completely before the swap, and the dialog keeps its own.
  for (const NamedParm& e : list) NamedParmList_Append(copy, e);
  CurrentPsg()->simParms.swap(copy);
  return 0;
}

int DruxSimDlg_General_Class::DialogDisplayFinish(INT_PTR display_result) {
  LogDiagnoseEx(StrPrintf("DruxSimDlg_General_Class::DialogDisplayFinish(displayrtn=%d)",
                          static_cast<int>(display_result))
                    .c_str(),
                1);
  Apply();  // the settings read stay, whatever the ending
  ports::Hardware().StatusShow();
  LogDiagnoseS(StrPrintf("::DialogDisplayFinish:: mode=%d, srcmode=%d(%.3g,%.3g)",
                         SimulateFullBuffer.load(), simbuffer.source_model, simbuffer.nAmps,
                         simbuffer.chop_sig));
  return 0;
}

void DruxSimDlg_General_Show() {
  zkp::heapobj<DruxSimDlg_General_Class>& holder = GeneralHolder();
  // peek looks without creating, so the creation messages appear only when the get below makes the
  // object.
  if (holder.peek() == nullptr) {
    LogDiagnose("DruxSimDlg_General_Show()::Creating DruxSimDlg_General via heapobj<>");
    LogDiagnoseS(
        StrPrintf("sizeof(DruxSimDlg_General_Class)=%d, "
                  "sizeof(zkp::heapobj<DruxSimDlg_General_Class>)=%d",
                  static_cast<int>(sizeof(DruxSimDlg_General_Class)),
                  static_cast<int>(sizeof(zkp::heapobj<DruxSimDlg_General_Class>))));
  }
  DruxSimDlg_General_Class* dialog = holder.get();
  LogDiagnoseEx("DruxSimDlg_General_Show():: BEFORE DialogDisplay", 1);
  const INT_PTR result = DialogDisplay(dialog);
  LogDiagnoseEx(
      StrPrintf("DruxSimDlg_General_Show()::AFTER DialogDisplay, RTN=%d", static_cast<int>(result))
          .c_str(),
      1);
}

// Replaces the holder by an empty one, so the next DruxSimDlg_General_Show starts with a new
// dialog and no remembered selection.
void ResetDruxSimDlg_General() { GeneralHolder() = zkp::heapobj<DruxSimDlg_General_Class>(); }
