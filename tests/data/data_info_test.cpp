// The point entry "expadd", the clipboard text, the file information and the
// grouping of scan sets.
#include <gtest/gtest.h>

#include <cstring>

#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "platform/clipboard.h"
#include "tests/data/data_services_env.h"

namespace {

using zt::AddPoint;
using zt::MakePoint;

// Adds a shorthand for sending "expadd" to the services fixture, whose fits member stands in for
// the fit and records which wavelengths and angles were entered.
class DataInfoTest : public zt::DataServicesTest {
 protected:
  void ExpAdd(const std::string& args) {
    Remote(args, [] { DDE_ExpAdd(); });
  }
};

TEST_F(DataInfoTest, ExpAddRemembersWavelengthAngleAndTime) {
  ExpAdd("psi=30,del=120,wvl=5000,ang=70,time=2.5");
  // Only Psi and Delta are given, so the wavelength, angle and time checked below must be the ones
  // remembered from the first call.
  ExpAdd("psi=31,del=121");
  const DataSet& s = ExpData[0];
  ASSERT_EQ(s.numPoints, 2);
  const DataPoint& p = s.points[1];
  EXPECT_EQ(p.wvl, 5000);
  EXPECT_EQ(p.angle, 70);
  EXPECT_EQ(p.time, 2.5f);
  EXPECT_EQ(p.value1, 31);
  EXPECT_EQ(p.value2, 121);
  // Neither call gave errors, so these are the defaults.
  EXPECT_FLOAT_EQ(p.sigma1, 0.01f);
  EXPECT_FLOAT_EQ(p.sigma2, 0.1f);
  EXPECT_EQ(p.type, 0);
  EXPECT_EQ(p.selected, 1);
  EXPECT_EQ(s.mode, kModeDynamic);
  EXPECT_EQ(fits.wvl, (std::vector<double>{5000}));
  EXPECT_EQ(fits.angles, (std::vector<double>{70}));
}

TEST_F(DataInfoTest, ExpAddReusesAWavelengthWithinTheTolerance) {
  ExpAdd("psi=1,del=2,wvl=5000");
  ExpAdd("psi=1,del=2,wvl=5000.004");
  ExpAdd("psi=1,del=2,wvl=5100");
  EXPECT_EQ(fits.wvl, (std::vector<double>{5000, 5100}));
  EXPECT_EQ(fits.used, (std::vector<int>{1, 1}));
}

TEST_F(DataInfoTest, ExpAddAtCapacityGrowsOrRefusesWithoutWritingPastTheArray) {
  DataPointLimits = {4, 8, 8};
  DataPointCapacity = 4;
  // The sets must be freed and allocated again, because changing the capacity variable does not
  // shrink an array that already exists.
  DataSets_FreeAll();
  DataSet_Allocate(&ExpData[0], 0, 0);
  // The first four points fill the array, the fifth forces the growth to 8, and the ninth, added
  // below, meets the limit and is refused.
  for (int i = 0; i < 8; ++i) ExpAdd("psi=1,del=2,wvl=5000");
  EXPECT_EQ(ExpData[0].numPoints, 8) << "grown once to 8";
  ExpAdd("psi=1,del=2,wvl=5000");
  EXPECT_EQ(DDE_Return.rfind("Error: ", 0), 0u) << DDE_Return;
  EXPECT_EQ(ExpData[0].numPoints, 8);
  // A full wavelength list refuses a new wavelength and adds no point.
  WvlCapacity = 1;
  WvlLimits = {1, 1, 1};
  // The point limit is raised so that the refusal can only come from the wavelength list, whose
  // one place is taken by 5000.
  DataPointLimits = {4, 64, 32};
  ExpAdd("psi=1,del=2,wvl=6000");
  EXPECT_EQ(DDE_Return.rfind("Error: ", 0), 0u) << DDE_Return;
  EXPECT_EQ(ExpData[0].numPoints, 8);
}

TEST_F(DataInfoTest, ClipboardTextHasALineBreakBeforeEachPoint) {
  SpectralUnit = 1;
  DataSet& s = ExpData[0];
  AddPoint(s, MakePoint(0, 5000, 70, 25.5f, 100.25f, 1, 1));
  AddPoint(s, MakePoint(DataTypeCode("pT"), 5000, 70, 0.5f, 0, 1, 1));
  // A point that is not selected is still copied. Its type pT has a single value, so its line ends
  // after 0.5.
  s.points[1].selected = 0;
  DataToClipboard(&s);
  // The clipboard gets CR LF line breaks, while DataClipboardText returns the same text with a
  // bare LF.
  EXPECT_EQ(platform::GetClipboardText(), "\r\n500\t70.00\t25.5\t100.25\r\n500\t70.00\t0.5");
  EXPECT_EQ(DataClipboardText(&s), "\n500\t70.00\t25.5\t100.25\n500\t70.00\t0.5");
  platform::ResetClipboard();
}

TEST_F(DataInfoTest, InformationOfTwentyFilesComesInThreeBoxes) {
  DataSet& s = ExpData[0];
  AddPoint(s, MakePoint(0, 5000, 70, 1, 1, 1, 1));
  std::vector<DataSet> headers(20);
  for (int k = 0; k < 20; ++k) {
    std::memset(static_cast<void*>(&headers[k]), 0, sizeof(DataSet));
    std::snprintf(headers[k].fileName, sizeof headers[k].fileName, "file%d", k + 1);
    std::strcpy(headers[k].fileExt, "dat");
    std::strcpy(headers[k].methodLine, "DRUXmethod[Type=1]");
    s.slotHeaders[k] = &headers[k];
  }
  // Slots count from 0, so 19 is the last of the twenty files.
  s.curSlot = 19;
  std::vector<std::string> titles;
  platform::SetBoxResponder([&](const platform::BoxRequest& b) {
    boxes.push_back(b.text);
    titles.push_back(b.title);
    return IDOK;
  });
  DataInfoText(&s, "Experimental Data Information");
  // The slots point into the local vector. They are cleared before the first ASSERT can leave the
  // test, so that the fixture's clean-up does not meet headers it does not own.
  for (int k = 0; k < 20; ++k) s.slotHeaders[k] = nullptr;
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(titles[2], "Experimental Data Information");
  // The name is shown in capitals, and the DRUXmethod prefix of the method line is replaced by a
  // readable label.
  EXPECT_EQ(boxes[0].rfind("DATA FILE #1=<FILE1.DAT>  \n     Ellipsometric Data:  [Type=1]\n\n", 0),
            0u)
      << boxes[0];
  EXPECT_NE(boxes[1].find("DATA FILE #18="), std::string::npos);
  EXPECT_EQ(boxes[1].find("DATA FILE #19="), std::string::npos);
  EXPECT_NE(boxes[2].find("DATA FILE #20="), std::string::npos);
}

TEST_F(DataInfoTest, InformationOfAnEmptySetOrAMissingHeader) {
  DataInfoText(&ExpData[0], "T");
  EXPECT_TRUE(SawBox("No Data Present"));
  AddPoint(ExpData[0], MakePoint(0, 5000, 70, 1, 1, 1, 1));
  DataSet* keep = ExpData[0].slotHeaders[0];
  ExpData[0].slotHeaders[0] = nullptr;
  DataInfoText(&ExpData[0], "T");
  // The header goes back into its slot before the check, so the set is whole again for the
  // clean-up.
  ExpData[0].slotHeaders[0] = keep;
  EXPECT_TRUE(SawBox("Missing file information"));
}

TEST_F(DataInfoTest, CountGroupsListsEveryPositionOfAScan) {
  DataSet& s = ExpData[0];
  s.mode = kModeXYScan;
  // Four positions with two wavelengths each give eight points but four groups. The position is
  // kept in the time field, so the last group is 3.
  for (int pos = 0; pos < 4; ++pos)
    for (float w : {5000.0f, 6000.0f}) {
      DataPoint p = MakePoint(0, w, 70, 1, 1, 1, 1);
      p.time = static_cast<float>(pos);
      AddPoint(s, p);
    }
  DataSet_CountGroups(&s, 0);
  EXPECT_EQ(s.numSelGroups, 4);
  EXPECT_EQ(s.selGroups[3], 3);
  EXPECT_EQ(RangeSettings.rtWavelength, 5000);
  s.mode = 0;
  s.numSelGroups = 0;
  DataSet_CountGroups(&s, 0);
  EXPECT_EQ(s.numSelGroups, 0) << "only scan sets";
}

}  // namespace
