// Data files read and written by outside clients over the command port.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/shell/data_tcp_fixture.h"
#include "tests/shell/remote_harness.h"

namespace {

const std::string kDataCommandsRemoteEnd(1, kTcpTerminator);

class DataOverTcp : public zt::DataTcpTest {
 protected:
  void SetUp() override {
    zt::DataTcpTest::SetUp();
  }
  std::string Send(const std::string& command) {
    return zt::TcpExchange(port_, command + kDataCommandsRemoteEnd, 1);
  }
};

}  // namespace

TEST_F(DataOverTcp, ExpOpenThenExpSaveRoundTripsAFile) {
  const std::string first = home.file("first.dat");
  const std::string second = home.file("second.dat");
  const std::string fixture = Fixture("mode_stamps.dat");
  EXPECT_EQ(Send("expopen(file=" + fixture + ")"), "OK" + kDataCommandsRemoteEnd);
  const int points = ExpData[0].numPoints;
  ASSERT_GT(points, 0);
  EXPECT_EQ(Send("expsave(file=" + first + ")"), "OK" + kDataCommandsRemoteEnd);
  // What the program wrote reads back to the same points and writes the
  // same bytes again.
  EXPECT_EQ(Send("expopen(file=" + first + ")\nexpsave(file=" + second + ")"),
            "OK\r\nOK" + kDataCommandsRemoteEnd);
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

// A file name that the argument reader would cut at a comma or a parenthesis
// is refused with the part it read, never written as another file; quoted,
// the name is written as given.
TEST_F(DataOverTcp, AFileNameCutShortIsRefusedAndAQuotedOneWritten) {
  ASSERT_EQ(Send("expopen(file=" + Fixture("mode_stamps.dat") + ")"),
            "OK" + kDataCommandsRemoteEnd);
  const std::string dir = home.file("");
  const struct {
    std::string command;
    std::string reply;    // the reply begins so
    std::string written;  // "" none
    std::string absent;   // the file the cut name would have been
  } cases[] = {
      {"expsave(file=" + dir + "a,b.dat)", "Error: File name cut short: read as <" + dir + "a>", "",
       dir + "a.dat"},
      {"expsave(file=" + dir + "paren).dat)",
       "Error: File name cut short: read as <" + dir + "paren>", "", dir + "paren.dat"},
      {"expsave(file=" + dir + "c,d\\e.dat)", "Error: File name cut short: read as <" + dir + "c>",
       "", dir + "c.dat"},
      {"correlationmatrix(file=" + dir + "f,g.txt)",
       "Error: File name cut short: read as <" + dir + "f>", "", dir + "f.txt"},
      {"expsave(file=\"" + dir + "a,b.dat\")", "OK", dir + "a,b.dat", dir + "a.dat"},
      {"expsave(file='" + dir + "p(1).dat')", "OK", dir + "p(1).dat", dir + "p.dat"},
      {"expsave(file=" + dir + "plain.dat, selected)", "OK", dir + "plain.dat", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string reply = Send(c.command);
    EXPECT_EQ(reply.rfind(c.reply, 0), 0u) << reply;
    if (!c.written.empty()) {
      EXPECT_FALSE(zt::ReadFileBytes(c.written).empty());
    }
    if (!c.absent.empty()) {
      EXPECT_FALSE(std::filesystem::exists(c.absent));
    }
  }
}

// A save whose file cannot be made names the file and the reason, as a
// failed write does.
TEST_F(DataOverTcp, ASaveThatCannotBeMadeNamesTheFileAndTheReason) {
  ASSERT_EQ(Send("expopen(file=" + Fixture("mode_stamps.dat") + ")"),
            "OK" + kDataCommandsRemoteEnd);
  zt::WriteFileBytes(home.file("plain"), "a file, not a folder");
  const struct {
    std::string command;
    std::string path;
    std::string reason;
  } cases[] = {
      {"expsave(file=%s)", home.file("missing/x.dat"), "No such file or directory"},
      {"gensave(file=%s)", home.file("missing/y.dat"), "No such file or directory"},
      {"expsave(file=%s)", home.file("plain/x.dat"), "Not a directory"},
  };
  for (const auto& c : cases) {
    std::string command = c.command;
    command.replace(command.find("%s"), 2, c.path);
    SCOPED_TRACE(command);
    EXPECT_EQ(Send(command), "Error: Could not open file <" + c.path + "> (" + c.reason + ")" +
                                 kDataCommandsRemoteEnd);
  }
}

// A negative wavelength refuses the file with its line, as other impossible
// numbers do; the set keeps what it held.
TEST_F(DataOverTcp, NegativeWavelengthsRefuseTheFileWithTheLine) {
  ASSERT_EQ(Send("expopen(file=" + Fixture("mode_stamps.dat") + ")"),
            "OK" + kDataCommandsRemoteEnd);
  const int kept = ExpData[0].numPoints;
  const struct {
    const char* text;
    int line;
    const char* value;
  } cases[] = {
      {"negative\nnm\n500\t70\t20\t100\n-500\t70\t20\t100\n", 4, "-500"},
      {"negative typed\nnm\nE\t-633\t70\t20\t100\n", 3, "-633"},
      {"negative first\nnm\n-4000\t70\t20\t100\t0.01\t0.1\n5000\t70\t20\t100\t0.01\t0.1\n", 3,
       "-4000"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = home.file("neg" + std::to_string(n++) + ".dat");
    zt::WriteFileBytes(path, c.text);
    EXPECT_EQ(Send("expopen(file=" + path + ")"),
              std::string("Error: Negative wavelength <") + c.value + "> in line " +
                  std::to_string(c.line) + " of <" + path + ">." + kDataCommandsRemoteEnd);
    EXPECT_EQ(ExpData[0].numPoints, kept);
  }
  // A plain file still loads.
  const std::string good = home.file("good.dat");
  zt::WriteFileBytes(good, "fine\nnm\n500\t70\t20\t100\n");
  EXPECT_EQ(Send("expopen(file=" + good + ")"), "OK" + kDataCommandsRemoteEnd);
}
