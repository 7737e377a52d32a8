// The data services over the command port: range selection, point entry,
// data-type change and time markers, as outside clients send them.
#include <gtest/gtest.h>

#include "core/engine_state.h"
#include "core/profile_files.h"
#include "core/spectral_units.h"
#include "platform/clock.h"
#include "tests/data/data_services_env.h"
#include "tests/shell/data_tcp_fixture.h"
#include "tests/shell/remote_harness.h"

namespace {

// Sends data commands through a TCP socket and checks both the reply and the state left in
// ExpData, GenData or a saved file. Send adds the terminator to a command and takes it off the
// reply, so the tests compare plain text. The fit lists are replaced by the fixture's own fake,
// linked in SetUp and unlinked in TearDown. The cases of the large table share one data set and
// run in order, each starting from what the one before left.
const std::string kDataServicesRemoteEnd(1, kTcpTerminator);

class DataServicesOverTcp : public zt::DataTcpTest {
 protected:
  void SetUp() override {
    zt::DataTcpTest::SetUp();
    RangeSettings_ResetForTests();
    RangeSettings_ResetChannels();
    ExpAdd_ResetForTests();
    for (int t = 0; t < kDataTypeCount; ++t) DataTypes[t].selected = 1;
    RegisterFitWvlLink(&fits);
    ResetProfileFilesState();
  }
  void TearDown() override {
    // The fake clocks are locals of the test bodies, so the global pointer to them is dropped
    // before any other teardown step.
    platform::SetClock(nullptr);
    RegisterFitWvlLink(nullptr);
    RangeSettings_ResetForTests();
    ExpAdd_ResetForTests();
    ResetProfileFilesState();
    zt::DataTcpTest::TearDown();
  }
  std::string Send(const std::string& command) {
    std::string reply = zt::TcpExchange(port_, command + kDataServicesRemoteEnd, 1);
    // With an empty reply the subtraction would wrap round to a huge size, hence the check.
    if (reply.size() >= kDataServicesRemoteEnd.size())
      reply.resize(reply.size() - kDataServicesRemoteEnd.size());
    return reply;
  }
  // Flags come out in the order the points were added, so an expected vector reads against the
  // AddPoint calls.
  static std::vector<int> Selected(const DataSet& s) {
    std::vector<int> out;
    for (int i = 0; i < s.numPoints; ++i) out.push_back(s.points[i].selected);
    return out;
  }
  zt::FakeFitWvls fits;
};

TEST_F(DataServicesOverTcp, CommandsReplyAsGiven) {
  platform::FakeClock clock(133000000000000000ULL);
  platform::SetClock(&clock);
  SpectralUnit = 1;  // nm: range values are in the current unit
  DataSet& e = ExpData[0];
  const int E = DataTypeCode("E"), Aps = DataTypeCode("Aps"), pT = DataTypeCode("pT");
  // Points are stored in angstroms while the commands here use nm. The range 500 to 600 thus takes
  // in 5000, 5500 and 6000, ends included, and also the Aps and pT points at 5000, which leaves 1,
  // 0, 0, 0, 1, 0, 0 after removedata.
  for (float w : {4000.0f, 5000.0f, 5500.0f, 6000.0f, 7000.0f})
    zt::AddPoint(e, zt::MakePoint(E, w, 70, 10, 20, 1, 1));
  zt::AddPoint(e, zt::MakePoint(Aps, 5000, 70, 10, 20, 1, 1));
  zt::AddPoint(e, zt::MakePoint(pT, 5000, 70, 0.5f, 0, 1, 1));
  zt::AddPoint(GenData[0], zt::MakePoint(E, 3000, 70, 10, 20, 1, 1));
  // Order matters: exptype(250) must leave the Eb set by exptype(1), and converttostats comes last
  // because it averages the points the earlier checks index.
  struct Case {
    std::string command;
    std::string reply;
    std::function<void()> check;
  } cases[] = {
      {"exprange(removedata,wvlstart=500,wvlend=600)", "OK",
       [&] {
         EXPECT_EQ(Selected(e), (std::vector<int>{1, 0, 0, 0, 1, 0, 0}));
       }},
      {"exprange(alldata)", "OK", [&] { EXPECT_EQ(Selected(e), std::vector<int>(7, 1)); }},
      {"exprange(wvlstart=300,wvlend=800,datatypes[E,Aps])", "OK",
       [&] {
         EXPECT_EQ(Selected(e), (std::vector<int>{1, 1, 1, 1, 1, 1, 0}));
       }},
      {"exprange(datatypes[all)", "OK", [&] { EXPECT_EQ(Selected(e), std::vector<int>(7, 1)); }},
      {"genselectrange(wvlstart=400,wvlend=800)", "OK",
       [&] { EXPECT_EQ(GenData[0].points[0].selected, 0); }},
      {"exptype(1)", "OK", [&] { EXPECT_EQ(std::string(DataTypeName(e.points[0].type)), "Eb"); }},
      {"exptype(250)", "Error: Data type code must be 0 to 199",
       [&] { EXPECT_EQ(std::string(DataTypeName(e.points[0].type)), "Eb"); }},
      {"expchangetype(0)", "OK", [&] { EXPECT_EQ(e.points[6].type, 0); }},
      {"timemark(index=3)", "timemark3=0.00000", [] {}},
      {"converttostats(1)", "OK",
       [&] { EXPECT_EQ(std::string(e.comment).rfind("ave(1,1,1,1:fw=0,", 0), 0u) << e.comment; }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Send(c.command), c.reply) << c.command;
    c.check();
  }
  // Marker 3 was set by the table's timemark case; 120000 ms later it reads 2 in minutes.
  clock.AdvanceMs(120000);
  EXPECT_EQ(Send("timemark(index=3,min)"), "timemark3=2.00000");
  // The default is an empty string, so a marker that was not stored fails this check too.
  EXPECT_NE(HardwareCnfGet("TimeMarkers", "timemark3", "").find(' '), std::string::npos);
}

TEST_F(DataServicesOverTcp, ExpAddThenExpSaveShowsThePoint) {
  const std::string file = home.file("added.dat");
  // The second expadd names no wavelength or angle and still adds a point, so two are expected.
  EXPECT_EQ(
      Send("expadd(psi=12.5,del=100.25,wvl=6328,ang=70)\nexpadd(psi=13,del=101)\nexpsave(file=" +
           file + ")"),
      "OK\r\nOK\r\nOK");
  ASSERT_EQ(ExpData[0].numPoints, 2);
  const std::string text = zt::ReadFileBytes(file);
  EXPECT_NE(text.find("6328"), std::string::npos) << text;
  EXPECT_NE(text.find("12.5"), std::string::npos) << text;
  EXPECT_NE(text.find("101"), std::string::npos) << text;
}

TEST_F(DataServicesOverTcp, ARangeSelectionSkippedAsBusyIsAnErrorReply) {
  platform::FakeClock clock(133000000000000000ULL);
  platform::SetClock(&clock);
  FitEngineBusy = 1;  // a fit run holds the data
  const std::string reply = Send("exprange(wvlstart=500,wvlend=600)");
  EXPECT_EQ(reply, "Error: Range selection skipped: the data stayed busy");
  // The check above is an EXPECT, so this line runs even after a mismatch and the busy flag does
  // not leak into later tests.
  FitEngineBusy = 0;
}

}  // namespace
