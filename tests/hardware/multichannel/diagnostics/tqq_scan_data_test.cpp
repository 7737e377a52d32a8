// "acquirescandata", "sendscandata" and the multichannel "counterset"
// against the controller simulator on the multi-revolution path
// (initialised with "intrnum=-1"): the block file holds the simulator's own
// block sums ("array block H"), a failed block writes nothing, a client
// cannot name a place outside the output folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/save_targets.h"
#include "core/str_utils.h"
#include "hardware/link/top/counter_set.h"
#include "hardware/multichannel/acquire/tqq_counters.h"
#include "hardware/multichannel/diagnostics/tqq_scan_data.h"
#include "tests/hardware/multichannel/diagnostics/diag_fixture.h"

namespace {

using TqqScanDataSimTest = zt::TqqDiagSimTest;

// Splits at '\n' and drops one trailing '\r', so files with either line ending compare equal. A
// newline at the very end adds no empty element, which the exact line counts below depend on.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

TEST_F(TqqScanDataSimTest, AllBlocksInTheOutputFolderEqualTheSimulatorsBlockSums) {
  ASSERT_TRUE(Start("intrnum=-1")) << sim_->Log();
  EXPECT_EQ(Remote(DDE_AcquireScanData, "revs=10"), "GainSetting=2,GainValue=1,nrevs=10");
  ASSERT_EQ(Remote(DDE_SendScanData, "file=blocks.csv, scannum=all"), "OK");
  const int act = TqqChannels.actchannels;
  EXPECT_EQ(act, 1029);
  const std::vector<std::string> lines = Lines(zt::ReadFileBytes(RemoteFilePath("blocks.csv")));
  // One header plus 13 blocks of 1029 channels makes 13378 lines. This has to be an ASSERT,
  // because the loops below index the lines without a bounds check.
  ASSERT_EQ(lines.size(), 1u + 13u * static_cast<std::size_t>(act));
  EXPECT_EQ(lines[0], "Scan #,Channel #,AD Val,ErrBar,StartP,PWheel");
  for (int h = 0; h < 13; ++h) {
    std::stringstream sums(sim_->Control("array block " + std::to_string(h)));
    std::string sum;
    for (int i = 0; i < act; ++i) {
      ASSERT_TRUE(std::getline(sums, sum, ',')) << h << " " << i;
      const std::string& line = lines[1 + static_cast<std::size_t>(h * act + i)];
      // rfind at position 0 is a prefix test. The comma after the sum makes it match the whole
      // field, so a sum of 12 cannot pass against 123. The comparison is of text, so the number
      // format must agree too.
      ASSERT_EQ(line.rfind(std::to_string(h) + "," + std::to_string(i) + "," + sum + ",", 0), 0u)
          << line << " against " << sum;
    }
  }
  // One block: its number, and the same sums.
  EXPECT_EQ(Remote(DDE_SendScanData, "file=one.csv, scannum=4"), "ScanNum=4");
  const std::vector<std::string> one = Lines(zt::ReadFileBytes(RemoteFilePath("one.csv")));
  // Three lines stand before the channel rows here, against one in the file of all blocks; hence
  // the 3 + 7 for channel 7 below.
  ASSERT_EQ(one.size(), 3u + static_cast<std::size_t>(act));
  EXPECT_EQ(one[0], "ScanNum,4");
  EXPECT_EQ(one[2], "Channel #,AD Val,ErrBar,StartP,PWheel");
  // Rows of the single-block file lack the block number, so each side is cut after its channel
  // number. In "4,7,..." the search from index 2 passes the comma behind the one-digit block
  // number and finds the one behind the 7.
  EXPECT_EQ(one[3 + 7].substr(one[3 + 7].find(',') + 1),
            lines[1 + 4 * act + 7].substr(lines[1 + 4 * act + 7].find(',', 2) + 1));
}

TEST_F(TqqScanDataSimTest, PathsAreRefusedAndNothingIsWrittenOrAsked) {
  ASSERT_TRUE(Start("intrnum=-1"));
  // Scan data must exist before the names are tried, or an error reply could come from the missing
  // acquisition instead of the path.
  ASSERT_EQ(Remote(DDE_AcquireScanData, "revs=2").rfind("GainSetting=", 0), 0u);
  const std::string absolute = RemoteFilePath("abs.csv");
  for (const std::string& name : {std::string("../x.csv"), absolute, std::string("sub/x.csv")}) {
    // The count of B034 commands before the request; an unchanged count afterwards shows that the
    // name is refused before the controller is asked for a block.
    const std::size_t asked = sim_->LogLines("> B034").size();
    const std::string reply = Remote(DDE_SendScanData, "file=" + name + ", scannum=all");
    EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << name << ": " << reply;
    EXPECT_EQ(sim_->LogLines("> B034").size(), asked) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(RemoteFilePath("../x.csv")));
  EXPECT_FALSE(std::filesystem::exists(absolute));
  // Without a file or without a block: the parameters are wrong.
  EXPECT_EQ(Remote(DDE_SendScanData, "file=x.csv"), "Error: Incorrect Parameters!");
  EXPECT_EQ(Remote(DDE_SendScanData, "scannum=all"), "Error: Incorrect Parameters!");
}

TEST_F(TqqScanDataSimTest, ABlockWithABadStatusIsAnErrorAndNoFile) {
  ASSERT_TRUE(Start("intrnum=-1"));
  ASSERT_EQ(Remote(DDE_AcquireScanData, "revs=2").rfind("GainSetting=", 0), 0u);
  // A file of the same name from before stays as it was.
  zt::WriteFileBytes(RemoteFilePath("kept.csv"), "before\n");
  // The fault stays set to the end of the test, so it also fails the acquisition in the last
  // check.
  ASSERT_EQ(sim_->Control("array fault status 3"), "OK");
  for (const char* args : {"file=kept.csv, scannum=all", "file=kept.csv, scannum=2"}) {
    const std::string reply = Remote(DDE_SendScanData, args);
    EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << args << ": " << reply;
    EXPECT_NE(reply.find("status 3"), std::string::npos) << reply;
    EXPECT_EQ(zt::ReadFileBytes(RemoteFilePath("kept.csv")), "before\n");
  }
  EXPECT_EQ(Remote(DDE_AcquireScanData, "revs=2").rfind("Error: ", 0), 0u);
}

TEST_F(TqqScanDataSimTest, CardPathRefusesAndAKilledLinkIsAnError) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(Remote(DDE_AcquireScanData, "revs=2"),
            "Error: AcquireScanData Not Supported with IRQ = 5.");
  // Setting the number directly gets the command past the refusal above. Otherwise that refusal,
  // which also begins with "Error", would satisfy the check without the dead link being tried.
  TqqIntrNum = -1;
  sim_->Kill();
  EXPECT_EQ(Remote(DDE_AcquireScanData, "revs=2").rfind("Error", 0), 0u);
}

TEST_F(TqqScanDataSimTest, CountersetShiftsTheMultichannelCountersAndSendsBothCommands) {
  ASSERT_TRUE(Start("intrnum=-1"));
  // A copy, since the command changes TqqCounters and the expected values are worked from the
  // state before it.
  const TqqCounterRecord before = TqqCounters;
  ASSERT_GT(before.cnf[0], 0);
  const std::string reply = Remote(HardCounterSet, "off0=5");
  EXPECT_NE(reply.find(StrPrintf("new0=%ld, new1=%ld, new2=%ld, cnf0=%ld, cnf1=%ld, cnf2=%ld",
                                 before.cnf[0] + 5, before.cnf[1], before.cnf[2], before.cnf[0],
                                 before.cnf[1], before.cnf[2])),
            std::string::npos)
      << reply;
  EXPECT_EQ(TqqCounters.now[0], before.cnf[0] + 5);
  EXPECT_EQ(sim_->LogLines("> B001").size(), 1u);
  EXPECT_EQ(sim_->LogLines("> B002").size(), 1u);
  // The replacing value comes after the shift.
  EXPECT_NE(Remote(HardCounterSet, "off1=2, ctr1=100").find("new1=100,"), std::string::npos)
      << DDE_Return;
}

}  // namespace
