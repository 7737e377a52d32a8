// The data exchange of the two calibration dialogs: every control to or
// from its field, the filter, source and grating choices as the
// monochromator's overrides, and the enabling rules (what a monochromator
// with fewer gratings or one turret, or a DK, cannot do is disabled and
// cleared). Without a dialog window only the rules on values apply.
#include <algorithm>
#include <cstddef>

#include "hardware/mono/cal/mono_cal.h"
#include "hardware/mono/mono.h"
#include "platform/ui/dialog.h"
#include "platform/win_types.h"

namespace {

// The order of the ids gives a choice its number, and McExchangeCommon computes the filter
// position from that number. 3017 at index 2 stands for position 0.5, so reordering the list would
// select other positions.
constexpr int kMcExFilterIds[9] = {3004, 3006, 3017, 3014, 3018, 3015, 3019, 3016, 3020};
constexpr int kMcExSourceIds[4] = {3036, 3112, 3037, 3038};
constexpr int kMcExModeIds[3] = {4281, 4285, 4287};
constexpr int kMcExGratingIds[7] = {3025, 3027, 3028, 3029, 3030, 3031, 3032};
// Per grating 1 to 4: "White Light", "Wvl#1", "Wvl#2" and the two edits.
constexpr int kMcExPointIds[4][3] = {
    {4005, 4008, 4010}, {4007, 4009, 4013}, {4029, 4030, 4031}, {4035, 4040, 4041}};
constexpr int kMcExWvlIds[4][2] = {{4012, 4025}, {427, 4028}, {4033, 4034}, {4043, 4044}};
constexpr int kMcExTestIds[4] = {4233, 4234, 4235, 4240};
// The fifth box is exchanged with the others, but the rule for absent gratings runs over indexes 1
// to 3 and leaves it alone.
constexpr int kMcExCheckIds[5] = {4250, 4252, 4253, 4254, 4461};

}  // namespace

void MonoCalDlg_Class::McMinSlitRule() {
  Mono_Class* m = CurMono;
  // The test on SlitMax also keeps the bounds of std::clamp in order, which it requires. With
  // SlitMax 20 a width of 5 becomes 10.2 and 25 becomes 20; with SlitMax 8 the width stays as it
  // is.
  if (m != nullptr && m->SlitMax >= 10.2) minSlitWidth = std::clamp(minSlitWidth, 10.2, m->SlitMax);
}

// Serves both directions: a nonzero exchange_direction writes the fields to the controls, zero
// reads the controls into the fields. The overrides and enabling rules below run either way, so
// they follow the fields as they stand after the exchange.
void MonoCalDlg_Class::McExchangeCommon() {
  Mono_Class* m = CurMono;
  DlgExchangeRadio(kMcExFilterIds, 9, filterChoice);
  DlgExchangeRadio(kMcExSourceIds, 4, sourceChoice);
  DlgExchangeCheck(4311, testOnly);
  DlgExchangeDouble(4109, minGoodSignal);
  DlgExchangeDouble(4111, finalRevs);
  DlgExchangeDouble(4113, minSlitWidth);
  DlgExchangeCheck(4127, abortOnError);
  DlgExchangeCheck(4129, loop);
  DlgExchangeInt(3022, homeFilter);
  // A typed width is held within the slits' range as it is read.
  McMinSlitRule();
  if (exchange_direction != 0) DlgExchangeDouble(4113, minSlitWidth);
  if (m == nullptr) return;
  // Both choices are limited before the overrides are computed from them, which keeps overridePos
  // between -0.5 and 3.5.
  filterChoice = std::clamp(filterChoice, 0, 8);
  sourceChoice = std::clamp(sourceChoice, 0, 3);
  m->filter.overrideFlag = filterChoice;
  // Choice 0 turns the override off, and its position of -0.5 goes with a flag of 0. Choice 4
  // gives 1.5.
  m->filter.overridePos = (filterChoice - 1) * 0.5;
  m->SourceOverride = sourceChoice;
  // The source number counts from 0 while choice 0 means no override, so choices 1 to 3 give
  // sources 0 to 2.
  m->OverrideSource = sourceChoice - 1;
  DlgEnableItem(3003, m->nturrets > 1 ? 1 : 0);
  DlgShowItem(4297, dkFlag == 0 ? 1 : 0);
  DlgShowItem(4462, dkFlag != 0 ? 1 : 0);
  DlgEnableItem(4297, changed != 0 ? 1 : 0);
  DlgPutText(4295, changed == 0 || dkFlag != 0 ? "E&xit" : "Save and E&xit");
}

int MonoCalDlg_Class::DialogExchange_Local() {
  McMinSlitRule();
  Mono_Class* m = CurMono;
  if (window == nullptr) return 0;
  // Only a write refreshes these from turret 1, into both fields. On a read they are left alone
  // here, so that the values typed in the dialog are taken over further down.
  if (exchange_direction != 0 && m != nullptr) trueWvl[0] = trueWvl[1] = m->TurretWvlGet(1);
  McExchangeCommon();
  DlgExchangeRadio(kMcExModeIds, 3, calMode);
  for (int g = 0; g < 4; ++g) {
    for (int p = 0; p < 3; ++p) DlgExchangeCheck(kMcExPointIds[g][p], calPoints[g][p]);
    DlgExchangeDoubleFmt(kMcExWvlIds[g][0], wvlEdits[g][0], "%.2f");
    DlgExchangeDoubleFmt(kMcExWvlIds[g][1], wvlEdits[g][1], "%.2f");
    DlgExchangeCheck(kMcExTestIds[g], gratingsToTest[g]);
  }
  DlgExchangeCheck(4011, whiteLightChange);
  DlgExchangeCheck(4301, newSystem);
  DlgExchangeDouble(4101, searchRange);
  DlgExchangeDouble(4107, searchStep);
  DlgExchangeCheck(4125, followCheck);
  DlgExchangeDoubleFmt(4201, trueWvl[0], "%.2f");
  DlgExchangeDoubleFmt(4205, trueWvl[1], "%.2f");
  DlgExchangeCheck(4321, leadLag);
  DlgExchangeInt(4325, leadLagCount);
  DlgExchangeCheck(4328, rehome);
  DlgExchangeInt(4342, rehomeCount);
  DlgExchangeCheck(4320, backlashTest);
  DlgExchangeCheck(4332, centering);
  DlgExchangeCheck(4341, checkLoop);
  for (int k = 0; k < 5; ++k) DlgExchangeCheck(kMcExCheckIds[k], checkGratings[k]);
  DlgExchangeDoubleFmt(4255, checkWvl, "%.2f");
  // The check list: its lines and selection out, the selection back.
  checkSelected.resize(checkList.size(), 0);
  // An entry's index in checkList must also be its index in the list box, since the selection is
  // carried by index alone. A list box that sorts its lines would break this.
  if (exchange_direction != 0) {
    // Emptied first, because LB_ADDSTRING would otherwise append the whole list again at each
    // write.
    platform::SendDlgItemMessage(window, 4307, LB_RESETCONTENT, 0, 0);
    for (std::size_t i = 0; i < checkList.size(); ++i) {
      platform::SendDlgItemMessage(window, 4307, LB_ADDSTRING, 0,
                                   reinterpret_cast<LPARAM>(checkList[i].c_str()));
      if (checkSelected[i] != 0)
        platform::SendDlgItemMessage(window, 4307, LB_SETSEL, 1, static_cast<LPARAM>(i));
    }
  } else {
    // LB_GETSEL answers with a positive number for a selected line and LB_ERR, which is negative,
    // on failure, so a failed query counts as not selected.
    for (std::size_t i = 0; i < checkList.size(); ++i)
      checkSelected[i] =
          platform::SendDlgItemMessage(window, 4307, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0 ? 1
                                                                                               : 0;
    checkCaret =
        static_cast<int>(platform::SendDlgItemMessage(window, 4307, LB_GETCARETINDEX, 0, 0));
  }
  if (m == nullptr) return 0;
  // What the monochromator does not have is disabled, and a grating that is
  // not there is neither tested nor checked.
  const int n = m->nGratings;
  // With two gratings, rows 0 and 1 are enabled and rows 2 and 3 disabled. The second wavelength
  // and its edit also need a monochromator that is not a DK.
  for (int g = 0; g < 4; ++g) {
    const int there = g < n ? 1 : 0;
    DlgEnableItem(kMcExPointIds[g][0], there);
    DlgEnableItem(kMcExPointIds[g][1], there);
    DlgEnableItem(kMcExWvlIds[g][0], there);
    DlgEnableItem(kMcExPointIds[g][2], there != 0 && dkFlag == 0 ? 1 : 0);
    DlgEnableItem(kMcExWvlIds[g][1], there != 0 && dkFlag == 0 ? 1 : 0);
  }
  for (int g = 1; g < 4; ++g) {
    if (g < n) {
      DlgEnableItem(kMcExTestIds[g], 1);
      DlgEnableItem(kMcExCheckIds[g], 1);
      continue;
    }
    // The exchange has already run, so the fields and the boxes are both cleared. Clearing the
    // fields alone would leave old ticks on screen, and the next read would bring them back.
    gratingsToTest[g] = 0, checkGratings[g] = 0;
    DlgSetCheck(kMcExTestIds[g], 0), DlgSetCheck(kMcExCheckIds[g], 0);
    DlgEnableItem(kMcExTestIds[g], 0), DlgEnableItem(kMcExCheckIds[g], 0);
  }
  const int notDk = dkFlag == 0 ? 1 : 0;
  for (const int id : {4320, 4332, 4011, 4301, 4232, 4225, 4229, 4230, 4231})
    DlgEnableItem(id, notDk);
  return 0;
}

int MonoSlitCalDlg_Class::DialogExchange_Local() {
  McMinSlitRule();
  Mono_Class* m = CurMono;
  if (window == nullptr) return 0;
  // The slit widths come from the monochromator on a write only; on a read the typed ones are
  // kept.
  if (exchange_direction != 0 && m != nullptr)
    trueSlit[0] = m->SlitGet(1), trueSlit[1] = m->SlitGet(2);
  McExchangeCommon();
  DlgExchangeRadio(kMcExGratingIds, 7, gratingChoice);
  DlgExchangeCheck(4459, followSlitCheck);
  DlgExchangeCheck(4451, followSourceCheck);
  DlgExchangeCheck(4457, followFilterCheck);
  DlgExchangeDouble(4262, slitMax);
  DlgExchangeDouble(4260, slitMin);
  DlgExchangeDouble(4265, sigMax);
  DlgExchangeDouble(4264, sigMin);
  DlgExchangeCheck(4405, slit1);
  DlgExchangeCheck(4407, slit2);
  DlgExchangeCheck(4472, checkOnly);
  DlgExchangeCheck(4487, rangeLimitTest);
  DlgExchangeCheck(4481, rehomeTest);
  DlgExchangeDoubleFmt(4408, trueSlit[0], "%.1f");
  DlgExchangeDoubleFmt(4426, trueSlit[1], "%.1f");
  if (m == nullptr) return 0;
  gratingChoice = std::clamp(gratingChoice, 0, 6);
  m->ForceGrating = gratingChoice;
  // Choice 0 leaves the grating free and stores -1 beside a zero ForceGrating; choices 1 to 6
  // force gratings 0 to 5.
  m->ForcedGrating = gratingChoice - 1;
  // Index 0 is the free choice and index 1 the first grating, and both stay enabled. With three
  // gratings, indexes 2 and 3 are enabled and 4 to 6 disabled.
  for (int g = 1; g < 6; ++g) DlgEnableItem(kMcExGratingIds[g + 1], g < m->nGratings ? 1 : 0);
  const int two = m->nturrets > 1 ? 1 : 0;
  for (const int id : {4413, 4426, 4434}) DlgEnableItem(id, two);
  if (dkFlag != 0)
    for (const int id : {4401, 4472, 4262, 4260, 4265, 4264, 4405, 4407}) DlgEnableItem(id, 0);
  if (two == 0) DlgEnableItem(4407, 0);
  return 0;
}
