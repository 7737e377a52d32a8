/*
 * Shows the calibration's points as a data set. Preparation empties the set and gives it its mode;
 * each drawing then rewinds the point count and walks the whole list, turning every accepted
 * recording into means and scatters that go to ScanRecordResults as three points. Both steps work
 * on ExpData at CurrentDataSlot, so that slot must stay the same between them. The note instead
 * empties a slot named by the caller and leaves only a title.
 */
#include "hardware/calibration/das_eq/das_cal_graphs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "core/log.h"
#include "core/str_utils.h"
#include "data/data_set.h"
#include "graphs/graph_select.h"
#include "hardware/acquisition/das_eq_func.h"
#include "hardware/calibration/das_eq/das_cal.h"
#include "hardware/measurement/procedures/scan_record.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"

namespace {

constexpr const char* kDasCalTitleBySlit =
    "ang=slit(mm),E=(dmag,dphase),Aps=(dA2,dB2),Asp=(dA2,dB2)gen,dpsi=<DC>,ddel=gain";
constexpr const char* kDasCalTitleBySignal =
    "ang=<DC>,E=(dmag,dphase),Aps=(dA2,dB2),Asp=(dA2,dB2)gen,dpsi=slit(mm),ddel=gain";
// The data types of the second and third point of a record.
constexpr int kDasCalCoefType = 19, kDasCalNoiseType = 20;

// The title is stored alone and again inside the method line with the set-up and model texts of c,
// which must be filled beforehand. Text too long for either buffer is cut.
void DasCalTitle(DataSet& set, const DasCal_Class& c, const std::string& title) {
  std::snprintf(set.comment, sizeof set.comment, "%s", title.c_str());
  std::snprintf(set.methodLine, sizeof set.methodLine, "DRUXmethod[%s, %s, %s]", title.c_str(),
                c.setupText.c_str(), c.modelText.c_str());
}

}  // namespace

void DasCal_GraphPrepare() {
  DataSet_Delete(&ExpData[CurrentDataSlot]);
  ExpData[CurrentDataSlot].mode = kModeDruxDynamic;
  if (PSG_Class* g = CurrentPsg()) g->SampleType = 0;
}

std::string DasCal_ModelText() {
  const Mono_Class* m = CurMono;
  const PSG_Class* g = CurrentPsg();
  if (m == nullptr || g == nullptr) return "";
  // Numbers out of range are clamped to the nearest valid index, so element 9 would be reported as
  // el=7.
  const int group = std::clamp(m->CurDetGroup, 0, static_cast<int>(std::size(m->DetGroups)) - 1);
  const int element = std::clamp(m->CurDetElement, 0, 7);
  const DetElem& e = m->DetGroups[group].elements[element];
  return StrPrintf(
      "el=%d, grp=%d, NEWmodel=%.6f,%.6f,%.6f, noise=%.6f@.01, %.6f@.1, %.6f@1, %.6f@10", element,
      group, e.N0, e.NDC, e.NRTDC, g->DetElemNoise(0.01, 1.0, 0, element),
      g->DetElemNoise(0.1, 1.0, 0, element), g->DetElemNoise(1, 1.0, 0, element),
      g->DetElemNoise(10, 1.0, 0, element));
}

void DasCal_Graph(const DasCal_Class& c, const std::vector<CalDataSet>& list, bool bySlit) {
  DataSet& set = ExpData[CurrentDataSlot];
  set.numPoints = 0;
  DasCalTitle(set, c, bySlit ? kDasCalTitleBySlit : kDasCalTitleBySignal);
  // Logged only for a list of one point, so redrawing a growing list does not repeat the line.
  if (CalibDiagLevel().load() >= 1 && list.size() == 1) LogMessageS(set.methodLine);
  const PSG_Class* g = CurrentPsg();
  for (const CalDataSet& r : list) {
    if (r.ok == 0) continue;
    const RawPoint& p = r.raw;
    // Scatter is multiplied by the root of the revolutions, so points measured with different
    // counts compare: 25 revolutions give a factor of 5.
    const double root = std::sqrt(static_cast<double>(p.revs));
    // Element and group packed into one number: element 3 of group 2 becomes 3.002.
    const double e = p.card.detelem + p.card.detgrp / 1000.0;
    const double dc = StatMean(r.dc.mod1), a = StatMean(r.coef.re1), b = StatMean(r.coef.im1);
    const double noise =
        g != nullptr ? 2 * g->DetElemNoise(dc, a, bySlit ? a : b, p.card.detelem) : 0.0;
    const double pairs[3][2] = {{root * StatDev(r.coef.mod1), root * StatDev(r.coef.phase1)},
                                {root * StatDev(r.coef.re1), root * StatDev(r.coef.im1)},
                                {noise, noise}};
    const int types[3] = {-1, kDasCalCoefType, kDasCalNoiseType};
    for (int k = 0; k < 3; ++k) {
      MeasPointResults values;
      values.psi = bySlit ? dc : p.slit1 / 1000;
      values.delta = p.gains.gain;
      values.psiSigma = pairs[k][0];
      values.deltaSigma = pairs[k][1];
      const double position1 = k == 0 && !bySlit ? p.card.detelem : e;
      const int added =
          ScanRecordResults(values, p.wvl, bySlit ? p.slit1 / 1000 : dc, position1, 0, 1, e, 0);
      // Relies on the point just added being the last of the set; the first of the three keeps the
      // type it was given.
      if (added > 0 && types[k] >= 0) set.points[set.numPoints - 1].type = types[k];
    }
  }
  GraphSelectDataSorted(6019, 0, 0, 0, 0, 0);
}

void DasCal_DataSetNote(const DasCal_Class& c, int slot, const std::string& message) {
  DataSet& set = ExpData[slot];
  DataSet_Delete(&set);
  set.mode = kModeDruxDynamic;
  if (PSG_Class* g = CurrentPsg()) g->SampleType = 0;
  DasCalTitle(set, c, message);
}
