/*
 * Edits copies of the simulator's preamplifier and filter tables one detector element at a time,
 * through a single working preamplifier, pre, that the controls are bound to. Opening the dialog
 * fills the copies. A new radio button or filter choice then reads the controls, puts pre back
 * under prev_group and prev_element, loads the selected element and binds the controls again. The
 * tables return to simbuffer when the dialog ends with result 1. The noise switches take a shorter
 * path: a reading of the controls sends them straight to simbuffer unless a hardware action is
 * running.
 */
#include "hardware/acquisition/sim/dialogs/sim_noise_dialog.h"

#include <vector>

#include "core/heapobj.h"
#include "core/log.h"
#include "core/str_utils.h"
#include "hardware/acquisition/sim/sim_buffer.h"
#include "hardware/link/hardware_window.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"

namespace {

// The holder is a function-local static, so it is built on first use, and showing and resetting
// the dialog share the one instance.
zkp::heapobj<DruxNoiseDlg_Class>& NoiseHolder() {
  static zkp::heapobj<DruxNoiseDlg_Class> holder;
  return holder;
}

// Returns a pointer into the table itself, so writing through it changes the entry. The result is
// null for a negative index, a missing group or a row too short for the element.
CutoffFilter* FilterAt(FilterTable& t, int g, int e) {
  if (g < 0 || e < 0 || g >= static_cast<int>(t.size())) return nullptr;
  std::vector<CutoffFilter>& row = t[static_cast<std::size_t>(g)];
  return e < static_cast<int>(row.size()) ? &row[static_cast<std::size_t>(e)] : nullptr;
}

std::string PreampLine(const Preamp& p) {
  return StrPrintf("curpreamp: premod,cnf=%d,%d Rf,PM=%.1f,%.1f", p.model, p.configuredModel, p.Rf,
                   p.PM);
}

std::string GroupsLine(const char* what, const DruxNoiseDlg_Class& d) {
  return StrPrintf("%s oldgrp=%d, oldelem=%d, curgrp=%d, curelem=%d", what, d.prev_group,
                   d.prev_element, d.group, d.element);
}

}  // namespace

void DruxNoiseDlg_DumpDb(const PreampTable& db) {
  for (std::size_t i = 0; i < db.size(); ++i)
    for (std::size_t j = 0; j < db[i].size(); ++j) {
      const Preamp& p = db[i][j];
      LogDiagnoseS(StrPrintf("i=%d, j=%d, premod,cnf=%d,%d Rf,PM=%.1f,%.1f", static_cast<int>(i),
                             static_cast<int>(j), p.model, p.configuredModel, p.Rf, p.PM));
    }
}

DruxNoiseDlg_Class::DruxNoiseDlg_Class() { template_name = "DRUXNOISE_DLG"; }

// Refreshes the copies from simbuffer, rebuilds the control bindings and loads the selected
// element. The object is kept between showings, so group and element still hold the last
// selection, while whatever was left in db and filters is replaced here.
int DruxNoiseDlg_Class::DialogWM_INITDIALOG_Local() {
  LogDiagnose("DruxNoiseDlg_Class::DialogWM_INITDIALOG_Local() start");
  LogDiagnoseS(GroupsLine("", *this).substr(1));
  // With -1 here the first pick finds no previous element and stores nothing. Without it, pre as
  // left by the last showing would overwrite an entry of the fresh copy.
  prev_group = prev_element = -1;
  LogDiagnose("start db=");
  DruxNoiseDlg_DumpDb(db);
  LogDiagnose("simbuffer.druxsim_preamp_db=");
  DruxNoiseDlg_DumpDb(simbuffer.druxsim_preamp_db);
  db = simbuffer.druxsim_preamp_db;
  filters = simbuffer.filter_models;
  LogDiagnose("after copy db=");
  DruxNoiseDlg_DumpDb(db);
  items.DlgItemContainer_Clear();
  items.DlgItemContainer_AddRadioByPosition(&group, {3000, 3004, 3005, 3006});
  items.DlgItemContainer_AddRadioByPosition(&element, {3007, 3009, 3011, 3013});
  std::vector<std::string> texts;
  std::vector<int> values;
  // The model number serves as both text and value of a list line, so filter_model holds a model
  // number and not a line index; DruxNoiseDlg_pickpreamp passes it to FilterModelById.
  for (const CutoffFilter& f : CurrentPsg()->FilterModels) {
    texts.push_back(StrPrintf("%d", f.model));
    values.push_back(f.model);
  }
  items.DlgItemContainer_AddListBox(&filter_model, 3001, texts, values, filter_model);
  description.clear();
  noise[0] = simbuffer.noise_thermal, noise[1] = simbuffer.noise_shot;
  noise[2] = simbuffer.noise_modulation, noise[3] = simbuffer.noise_quantization;
  const int boxes[4] = {31035, 31037, 31038, 3039};
  for (int i = 0; i < 4; ++i) items.DlgItemContainer_AddCheck(&noise[i], boxes[i], noise[i]);
  DruxNoiseDlg_pickpreamp();
  DruxNoiseDlg_BindPreamp();
  // These fields are display only: the model numbers, the filter gain, the chop factor and the
  // four estimates.
  for (int id : {3036, 3038, 3028, 3023, 3025, 31042, 31043, 31044, 31045}) DlgEnableItem(id, 0);
  LogDiagnose("DruxNoiseDlg_Class::DialogWM_INITDIALOG_Local() done");
  return 0;
}

// Swaps elements in a fixed order: store pre and the chosen filter under the previous indices,
// load the entry at group and element, then make that the previous one. If the selection has not
// changed, the same entry is stored and loaded again, which is how edits reach db on OK and how a
// new filter choice refreshes the description.
void DruxNoiseDlg_Class::DruxNoiseDlg_pickpreamp() {
  LogDiagnose("DruxNoiseDlg_Class::DruxNoiseDlg_pickpreamp() start");
  LogDiagnoseS(GroupsLine("start", *this));
  LogDiagnoseS(PreampLine(pre));
  const PSG_Class& g = *CurrentPsg();
  if (Preamp* p = PreampAt(db, prev_group, prev_element)) {
    *p = pre;
    // An element that the filter lists lack keeps no filter (the two tables
    // are loaded together and have the same shape).
    if (CutoffFilter* f = FilterAt(filters, prev_group, prev_element))
      *f = g.FilterModelById(filter_model);
  }
  // The load must follow the store, since both may address the same entry. A selection outside the
  // table shows default values, and the next pick then finds no entry to store them in.
  if (Preamp* p = PreampAt(db, group, element)) {
    pre = *p;
    const CutoffFilter* f = FilterAt(filters, group, element);
    filter = f != nullptr ? *f : CutoffFilter{};
  } else {
    pre = Preamp{};
    filter = CutoffFilter{};
  }
  prev_group = group, prev_element = element;
  LogDiagnoseS(GroupsLine("swapped", *this));
  LogDiagnoseS(PreampLine(pre));
  filter_model = filter.model;
  description = StrPrintf("model=%d\nG(%.2f)=%.2f\n", filter.model, filter.fref, filter.gain);
  for (const CutoffSection& s : filter.sections)
    description += StrPrintf("(%.2f,%.2f)\n", s.highPass, s.lowPass);
  // The generator's buffer frequency goes into the thermal and shot estimates; the other two are
  // computed from the preamplifier alone.
  const double B = g.Timing.fbuf;
  estimates[0] = Preamp_ThermalNoise(pre, B);
  estimates[1] = Preamp_ShotNoise(pre, B);
  estimates[2] = Preamp_ModulationNoise(pre);
  estimates[3] = Preamp_QuantizationNoise(pre);
  LogDiagnose("DruxNoiseDlg_Class::DruxNoiseDlg_pickpreamp() done");
}

// Runs after each pick, so that the items take up the values just loaded into pre, description and
// estimates before the controls are written again.
int DruxNoiseDlg_Class::DruxNoiseDlg_BindPreamp() {
  items.DlgItemContainer_AddText(&description, 3008, description);
  items.DlgItemContainer_AddInt(&pre.model, 3036, pre.model);
  items.DlgItemContainer_AddInt(&pre.configuredModel, 3038, pre.configuredModel);
  items.DlgItemContainer_AddInt(&pre.configuredFilterModel, 3028, pre.configuredFilterModel);
  items.DlgItemContainer_AddDouble(&pre.Rf, 3019, pre.Rf);
  items.DlgItemContainer_AddDouble(&pre.PM, 3020, pre.PM);
  items.DlgItemContainer_AddDouble(&pre.filterGain, 3023, pre.filterGain);
  items.DlgItemContainer_AddDouble(&pre.chopPerVolt, 3025, pre.chopPerVolt);
  items.DlgItemContainer_AddDouble(&pre.Rn, 31026, pre.Rn);
  items.DlgItemContainer_AddDouble(&pre.Ns, 31030, pre.Ns);
  items.DlgItemContainer_AddDouble(&pre.Nm, 31032, pre.Nm);
  items.DlgItemContainer_AddDouble(&pre.Nq, 3034, pre.Nq);
  const int ids[4] = {31042, 31043, 31044, 31045};
  for (int i = 0; i < 4; ++i) items.DlgItemContainer_AddDouble(&estimates[i], ids[i], estimates[i]);
  items.DlgItemContainer_WriteThroughAll();
  return 0;
}

// Direction 0 is a reading of the controls into the members; a write to the controls leaves the
// simulator alone.
int DruxNoiseDlg_Class::DialogExchange_Local() {
  if (exchange_direction == 0) ApplyNoiseSources();
  return 0;
}

void DruxNoiseDlg_Class::ApplyNoiseSources() {
  // The check boxes act on the simulator at once, but never under a
  // simulated acquisition: a reading taken meanwhile is stored by the next.
  if (HardwareActionDepth() > 0) return;
  simbuffer.noise_thermal = noise[0], simbuffer.noise_shot = noise[1];
  simbuffer.noise_modulation = noise[2], simbuffer.noise_quantization = noise[3];
}

int DruxNoiseDlg_Class::DialogProcess(int control_id, int notification) {
  static constexpr int kRadios[] = {3000, 3004, 3005, 3006, 3007, 3009, 3011, 3013};
  // The group and element buttons share one path, since either kind changes which element is
  // shown. A return of 1 marks the message as handled, 0 leaves it.
  for (int id : kRadios) {
    if (id != control_id) continue;
    LogDiagnoseS(
        StrPrintf("DruxNoiseDlg_Class::DialogProcess:: a radiobutton received "
                  "Notify=0x%04x,curelement=%d, BN_CLICKED =%d",
                  notification, element, 0));
    // At this point the controls hold the new selection but still the old element's numbers. Going
    // from element 0 to 2, the reading sets element to 2 and fills pre with the edits of element
    // 0; the pick stores these under prev_element 0 and then loads element 2. Picking before
    // reading would lose the edits.
    BaseDialog_GetData();
    DruxNoiseDlg_pickpreamp();
    DruxNoiseDlg_BindPreamp();
    BaseDialog_PutData();
    return 1;
  }
  if (control_id != 3001) return 0;
  LogDiagnoseS(
      StrPrintf("DruxNoiseDlg_Class::DialogProcess:: a dDruxNoise_CurFilterModel "
                "received Notify=0x%04x, LBN_SELCHANGE=0x%04x ",
                notification, 1));
  if (notification != LBN_SELCHANGE) return 0;
  BaseDialog_GetData();
  DruxNoiseDlg_pickpreamp();
  DruxNoiseDlg_BindPreamp();
  BaseDialog_PutData();
  return 1;
}

// Moves the edits of the element on display into the copies, which no change of selection has done
// yet. The result 1 set here is what DialogDisplayFinish looks for before it writes the tables
// back.
int DruxNoiseDlg_Class::BaseDialog_OkLocal(INT_PTR& result) {
  BaseDialog_GetData();
  DruxNoiseDlg_pickpreamp();
  DruxNoiseDlg_BindPreamp();
  BaseDialog_GetData();
  result = 1;
  return 0;
}

int DruxNoiseDlg_Class::DialogDisplayFinish(INT_PTR display_result) {
  LogDiagnoseS(StrPrintf("DruxNoseDlg_Class::DialogDisplayFinish(displayrtn=%d)",
                         static_cast<int>(display_result)));
  ApplyNoiseSources();
  if (display_result == 1) {
    // The gains are computed at the simulator's blade frequency on the copies first, so the tables
    // reach simbuffer with gains that match their filters. The digital filters come last because
    // they depend on the tables just stored.
    FilterGainsAt(simbuffer.fblade, db, filters);
    simbuffer.druxsim_preamp_db = db;
    simbuffer.filter_models = filters;
    SimBuffer_BuildDigitalFilters(simbuffer);
    LogDiagnose("DruxNoseDlg_Class::DialogDisplayFinish resynched preamp_db");
  }
  LogDiagnose("end db=");
  DruxNoiseDlg_DumpDb(db);
  LogDiagnose("end simbuffer.druxsim_preamp_db=");
  DruxNoiseDlg_DumpDb(simbuffer.druxsim_preamp_db);
  LogDiagnose("\n\n\n");
  return 0;
}

void DruxNoiseDlgShow() {
  zkp::heapobj<DruxNoiseDlg_Class>& holder = NoiseHolder();
  // Looks without creating, so the two creation lines are logged only when no object is held.
  if (holder.peek() == nullptr) {
    LogDiagnose("Creating DruxNoiseDlg via heapobj<>");
    LogDiagnoseS(
        StrPrintf("sizeof(DruxNoiseDlg_Class)=%d, sizeof(zkp::heapobj<DruxNoiseDlg_Class>)=%d",
                  static_cast<int>(sizeof(DruxNoiseDlg_Class)),
                  static_cast<int>(sizeof(zkp::heapobj<DruxNoiseDlg_Class>))));
  }
  DruxNoiseDlg_Class* dialog = holder.get();
  LogDiagnoseEx("DruxNoiseDlgShow BEFORE DialogDisplay", 1);
  const INT_PTR result = DialogDisplay(dialog);
  LogDiagnoseEx(
      StrPrintf("DruxNoiseDlgShow AFTER DialogDisplay, RTN=%d", static_cast<int>(result)).c_str(),
      1);
}

// Assigning an empty holder drops the object; the next showing starts from a new one with default
// selections.
void ResetDruxNoiseDlg() { NoiseHolder() = zkp::heapobj<DruxNoiseDlg_Class>(); }
