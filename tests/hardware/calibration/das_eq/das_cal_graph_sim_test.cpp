// The DAS calibration's points in the current experimental data set: with
// "graphbyslit=" or "graphbysig=" each accepted record becomes three points
// whose horizontal value, Psi, Delta and bars are the record's own
// statistics in the order the graph names in its title; without either the
// set is replaced by the note "Error: no data posted".
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data/data_set.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "tests/hardware/calibration/das_eq/das_cal_fixture.h"

namespace {

using zt::DasCalSimTest;

constexpr const char* kGraphRun =
    "hardcal(type=200, admeas=1, pts=3, maxn=10, keepdata, graphbyslit=1, lowerlimitabs=2, "
    "upperlimitabs=60, wwmin=4950, wwmax=5050, dl_calib=1, savemode=1, savefile=";

// The points of the current set against the accepted records of the list,
// three per record; the graph sorts the set by data type and the
// evaluation the list, so a point is found by its type, horizontal value
// and Psi.
void ExpectGraphOf(const std::vector<CalDataSet>& list, bool bySlit) {
  const DataSet& set = ExpData[CurrentDataSlot];
  EXPECT_EQ(set.mode, kModeDruxDynamic);
  const std::string title = bySlit ? "ang=slit(mm),E=(dmag,dphase),Aps=(dA2,dB2),"
                                     "Asp=(dA2,dB2)gen,dpsi=<DC>,ddel=gain"
                                   : "ang=<DC>,E=(dmag,dphase),Aps=(dA2,dB2),"
                                     "Asp=(dA2,dB2)gen,dpsi=slit(mm),ddel=gain";
  EXPECT_EQ(std::string(set.comment), title);
  EXPECT_EQ(std::string(set.methodLine).rfind("DRUXmethod[" + title + ", ", 0), 0u)
      << set.methodLine;
  int accepted = 0;
  for (const CalDataSet& r : list) {
    if (r.ok == 0) continue;
    ++accepted;
    SCOPED_TRACE(accepted);
    const double root = std::sqrt(static_cast<double>(r.raw.revs));
    const double dc = StatMean(r.dc.mod1), slit = r.raw.slit1 / 1000;
    const float horizontal = static_cast<float>(bySlit ? slit : dc);
    const float psi = static_cast<float>(bySlit ? dc : slit);
    const double e = r.raw.card.detelem + r.raw.card.detgrp / 1000.0;
    const float bars[2][2] = {{static_cast<float>(root * StatDev(r.coef.mod1)),
                               static_cast<float>(root * StatDev(r.coef.phase1))},
                              {static_cast<float>(root * StatDev(r.coef.re1)),
                               static_cast<float>(root * StatDev(r.coef.im1))}};
    const int types[3] = {0, 19, 20};
    for (int j = 0; j < 3; ++j) {
      SCOPED_TRACE(j);
      int k = 0;
      while (k < set.numPoints &&
             !(set.points[k].type == types[j] && set.points[k].angle == horizontal &&
               set.points[k].value1 == psi))
        ++k;
      ASSERT_LT(k, set.numPoints) << "no point of the record at " << slit << " mm";
      const DataPoint& p = set.points[k];
      EXPECT_FLOAT_EQ(p.wvl, static_cast<float>(r.raw.wvl));
      EXPECT_EQ(p.angle, horizontal);
      EXPECT_EQ(p.value1, psi);
      EXPECT_FLOAT_EQ(p.value2, static_cast<float>(r.raw.gains.gain));
      EXPECT_FLOAT_EQ(p.extra1, static_cast<float>(e));
      EXPECT_FLOAT_EQ(p.time, static_cast<float>(j == 0 && !bySlit ? r.raw.card.detelem : e));
      if (j < 2) {
        EXPECT_FLOAT_EQ(p.sigma1, bars[j][0]);
        EXPECT_FLOAT_EQ(p.sigma2, bars[j][1]);
      } else {
        // The modelled noise: one value for both, positive.
        EXPECT_GT(p.sigma1, 0);
        EXPECT_EQ(p.sigma1, p.sigma2);
      }
    }
  }
  EXPECT_GE(accepted, 2);
  EXPECT_EQ(set.numPoints, 3 * accepted);
}

TEST_F(DasCalSimTest, TheGraphOptionsPlotTheRecordsAndWithoutThemTheSetHoldsTheNote) {
  auto sim = Start("", 0.035);
  ASSERT_TRUE(sim);
  if (ExpData[CurrentDataSlot].points == nullptr)
    DataSet_Allocate(&ExpData[CurrentDataSlot], CurrentDataSlot, 0);
  CurrentPsg()->SampleType = 5;
  const std::string base = home.path() + "graph";
  std::string reply = RunCommandBuffer(kGraphRun + base + ".dat)");
  ASSERT_EQ(reply.rfind("OKDAS Calibration", 0), 0u) << reply;
  EXPECT_EQ(CurrentPsg()->SampleType, 0);
  {
    SCOPED_TRACE("by slit");
    ExpectGraphOf(DasCalPoints(), true);
  }
  // The method line carries the element's noise model.
  EXPECT_NE(std::string(ExpData[CurrentDataSlot].methodLine).find(", el=0, grp=0, NEWmodel="),
            std::string::npos)
      << ExpData[CurrentDataSlot].methodLine;

  // The stored run by signal.
  reply = RunCommandBuffer("hardcal(type=200, keepdata, graphbysig=1, openfile=" + base + ".dat)");
  ASSERT_NE(reply.find("openfile="), std::string::npos) << reply;
  {
    SCOPED_TRACE("by signal");
    ExpectGraphOf(DasCalPoints(), false);
  }

  // Neither option: the set holds only the note, also after a run that
  // found nothing to load.
  for (const std::string& name : {base + ".dat", home.path() + "missing.dat"}) {
    SCOPED_TRACE(name);
    RunCommandBuffer("hardcal(type=200, openfile=" + name + ")");
    const DataSet& set = ExpData[CurrentDataSlot];
    EXPECT_EQ(set.numPoints, 0);
    EXPECT_EQ(set.mode, kModeDruxDynamic);
    EXPECT_EQ(std::string(set.comment), "Error: no data posted");
    EXPECT_EQ(std::string(set.methodLine).rfind("DRUXmethod[Error: no data posted, ", 0), 0u)
        << set.methodLine;
  }
}

}  // namespace
