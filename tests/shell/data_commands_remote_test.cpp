// Data files read and written by outside clients over the command port.
#include <gtest/gtest.h>

#include "tests/shell/data_tcp_fixture.h"
#include "tests/shell/remote_harness.h"

namespace {

const std::string kEnd(1, kTcpTerminator);

class DataOverTcp : public zt::DataTcpTest {
 protected:
  void SetUp() override {
    zt::DataTcpTest::SetUp();
  }
  std::string Send(const std::string& command) {
    return zt::TcpExchange(port_, command + kEnd, 1);
  }
};

}  // namespace

TEST_F(DataOverTcp, ExpOpenThenExpSaveRoundTripsAFile) {
  const std::string first = home.file("first.dat");
  const std::string second = home.file("second.dat");
  const std::string fixture = Fixture("mode_stamps.dat");
  EXPECT_EQ(Send("expopen(file=" + fixture + ")"), "OK" + kEnd);
  const int points = ExpData[0].numPoints;
  ASSERT_GT(points, 0);
  EXPECT_EQ(Send("expsave(file=" + first + ")"), "OK" + kEnd);
  // What the program wrote reads back to the same points and writes the
  // same bytes again.
  EXPECT_EQ(Send("expopen(file=" + first + ")\nexpsave(file=" + second + ")"),
            "OK\r\nOK" + kEnd);
  EXPECT_EQ(ExpData[0].numPoints, points);
  const std::string a = zt::ReadFileBytes(first);
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, zt::ReadFileBytes(second));
  EXPECT_NE(a.find("DRUX-dynamic"), std::string::npos);
}

TEST_F(DataOverTcp, AMissingFileIsAnErrorReply) {
  const std::string reply = Send("expopen(file=" + home.file("nowhere.dat") + ")");
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
}
