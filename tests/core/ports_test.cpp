// A port answers with its registered owner's operations; the operations the
// owner does not carry, and every operation while none is registered, keep
// the default, which does the least and says so in the log once.
#include "core/ports.h"

#include <gtest/gtest.h>

#include <string>

#include "core/fit_port.h"
#include "core/graph_port.h"
#include "tests/support/test_home.h"

namespace {

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class PartialFit final : public FitPort {
 public:
  int ParmCount() override { return 3; }
};

class Ports : public ::testing::Test {
 protected:
  void SetUp() override { ports::ResetAll(); }
  void TearDown() override { ports::ResetAll(); }
  std::string Log() const { return zt::ReadFileBytes(home.file("current.log")); }
  zt::TestHome home;
};

TEST_F(Ports, TheDefaultDoesTheLeastAndSaysSoOncePerOperation) {
  EXPECT_TRUE(ports::FitIsDefault());
  FitParmEntry entry;
  entry.layer = 7;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ports::Fit().ParmCount(), 0);
    EXPECT_FALSE(ports::Fit().GetParm(0, entry));
    EXPECT_FALSE(ports::Fit().AppendParm(entry));
    EXPECT_TRUE(ports::Fit().SelectedWavelengths().empty());
    ports::Graphs().Refresh();
  }
  EXPECT_EQ(entry.layer, 7);  // nothing written into the caller's entry
  const std::string log = Log();
  EXPECT_EQ(Count(log, "fit: parameter list not built yet, skipped"), 1);
  EXPECT_EQ(Count(log, "fit: selected wavelengths not built yet, skipped"), 1);
  EXPECT_EQ(Count(log, "graphs: refresh not built yet, skipped"), 1);
}

TEST_F(Ports, AnOwnerAnswersWhatItCarriesAndTheRestKeepsTheDefault) {
  PartialFit owner;
  ports::RegisterFit(&owner);
  EXPECT_FALSE(ports::FitIsDefault());
  EXPECT_EQ(ports::Fit().ParmCount(), 3);
  EXPECT_EQ(ports::Fit().IsFitParm(1, 3, 0, 0), 0);
  EXPECT_EQ(Count(Log(), "fit: parameter list not built yet, skipped"), 1);
  ports::RegisterFit(nullptr);
  EXPECT_TRUE(ports::FitIsDefault());
  EXPECT_EQ(ports::Fit().ParmCount(), 0);
}

TEST_F(Ports, ResetPutsEveryDefaultBackAndReportsAgain) {
  PartialFit owner;
  ports::RegisterFit(&owner);
  ports::Graphs().Refresh();
  ports::ResetAll();
  EXPECT_TRUE(ports::FitIsDefault());
  ports::Graphs().Refresh();
  EXPECT_EQ(Count(Log(), "graphs: refresh not built yet, skipped"), 2);
}

}  // namespace
