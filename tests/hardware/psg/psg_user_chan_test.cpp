// The user channels: availability from the enable value, the switch
// inputs and the remote switch; the value of each measurement mode through
// the linear calibration; what a running hardware action leaves alone; the
// information text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/hardware_state.h"
#include "core/remote_state.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/soft_switches.h"
#include "hardware/psg/psg_config.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "tests/support/test_home.h"

namespace {

class UserChanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program's two channels take the first names of the running
    // count ("user1", "user2") before a test builds channels of its own,
    // whatever order the tests run in.
    UserChannel1();
    UserChannel2();
    ResetSoftSwitches();
    OfflineMode = 1;
  }
  void TearDown() override {
    OfflineMode = 0;
    ResetSoftSwitches();
    ResetCurrentPsg();
  }
  zt::TestHome home;
};

TEST_F(UserChanTest, AvailableWhenEnabledOnAndBothSwitchesReadTheirStates) {
  struct Case {
    const char* name;
    int enable, off, bit1, state1, bit2, state2, available;
  };
  // Soft switch 3 reads 1, soft switch 4 reads 0.
  const Case cases[] = {
      {"no switch bits", 1, 0, -1, 1, -1, 1, 1},
      {"enable value kept", 3, 0, -1, 1, -1, 1, 3},
      {"disabled", 0, 0, -1, 1, -1, 1, 0},
      {"switched off", 1, 1, -1, 1, -1, 1, 0},
      {"both switches match", 1, 0, 1003, 1, 1004, 0, 1},
      {"first does not match", 1, 0, 1003, 0, -1, 1, 0},
      {"second does not match", 1, 0, -1, 1, 1004, 1, 0},
  };
  SoftSwitchSet(3, 1);
  SoftSwitchSet(4, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserChan u;
    u.enable = c.enable, u.off = c.off;
    u.switchBit1 = c.bit1, u.switchState1 = c.state1;
    u.switchBit2 = c.bit2, u.switchState2 = c.state2;
    EXPECT_EQ(u.UserChan_Avail(0), c.available);
    EXPECT_EQ(u.available, c.available);
  }
}

TEST_F(UserChanTest, TheValueOfEachModeThroughTheCalibration) {
  PSG_Class& g = *CurrentPsg();
  g.CalPoints.Resize(3);
  g.PointCount = 2;
  g.CalPoints[0].az = 1, g.CalPoints[0].el = 1;
  g.CalPoints[1].az = -3, g.CalPoints[1].el = 4;   // the largest tilt, 5
  g.CalPoints[2].az = 30, g.CalPoints[2].el = 40;  // not stored
  struct Case {
    const char* name;
    int enable, measmode, calmode;
    double raw, value;
  };
  const Case cases[] = {
      {"set from outside, calibrated", 1, 0, 1, 3, 7},
      {"set from outside, raw", 1, 0, 0, 3, 3},
      {"largest tilt of the stored points", 1, 10000, 1, 0, 11},
      {"disabled", 0, 0, 1, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserChan u;
    u.enable = c.enable, u.measmode = c.measmode, u.calmode = c.calmode;
    u.cal[0] = 2, u.cal[1] = 1, u.cal[2] = 100;  // cal2 .. cal9 are not applied
    u.rawValue = c.raw;
    u.lastValue = 99;
    EXPECT_EQ(u.UserChan_Measure(0), c.value);
    EXPECT_EQ(u.value, c.value);
    EXPECT_EQ(u.lastValue, c.value);
  }
}

TEST_F(UserChanTest, ARunningHardwareActionKeepsTheLastValueAndAvailabilityUnlessForced) {
  UserChan u;
  u.enable = 1, u.rawValue = 3, u.cal[0] = 2, u.cal[1] = 1;
  u.lastValue = 5, u.available = 0;
  {
    HardwareAction action("Test", 0, 0);
    EXPECT_EQ(u.UserChan_Measure(0), 5);
    EXPECT_EQ(u.UserChan_Avail(0), 0);
    EXPECT_EQ(u.UserChan_Measure(1), 7);
    EXPECT_EQ(u.UserChan_Avail(1), 1);
  }
  u.rawValue = 4;
  EXPECT_EQ(u.UserChan_Measure(0), 9);
}

TEST_F(UserChanTest, TheInformationText) {
  UserChan& u = UserChannel2();
  u.enable = 1, u.measmode = 2, u.mux = 9, u.revs = 3, u.calmode = 1;
  u.off = 0, u.switchBit1 = u.switchBit2 = -1;
  u.graphName = "Temp";
  for (int i = 0; i < 10; ++i) u.cal[i] = 0.5 * i;
  std::string text;
  EXPECT_EQ(u.UserChan_Info(text, 0), 1);
  EXPECT_EQ(text,
            "USER:user2, graphname=Temp, avail=1, measmode=2, mux=9, revs=3, calmode=1, "
            "cal0=0.0000, cal1=0.5000, cal2=1.0000, cal3=1.5000, cal4=2.0000, cal5=2.5000, "
            "cal6=3.0000, cal7=3.5000, cal8=4.0000, cal9=4.5000");
}

}  // namespace

namespace {

// The remote "usersetget": the raw values, off switches and graph names
// set, both channels measured; a value that is no number changes nothing.
class UserSetGetTest : public UserChanTest {
 protected:
  std::string Run(const std::string& args) {
    DDE_Args = DDE_ArgsCase = args;
    DDE_Return.clear();
    DDE_mode = 1;
    DDE_UserSetGet();
    DDE_mode = 0;
    return DDE_Return;
  }
  void TearDown() override {
    for (UserChan* u : {&UserChannel1(), &UserChannel2()}) {
      u->enable = 0, u->measmode = 0, u->calmode = 1, u->off = 0;
      u->rawValue = u->value = u->lastValue = 0;
      u->cal[0] = u->cal[1] = 0;
      u->graphName = u->name;
    }
    DDE_Args = DDE_ArgsCase = "";
    UserChanTest::TearDown();
  }
};

TEST_F(UserSetGetTest, TheRawValueGoesThroughTheCalibration) {
  UserChan& u = UserChannel1();
  u.enable = 1, u.measmode = 0, u.calmode = 1, u.cal[0] = 2, u.cal[1] = 1;
  const std::string reply = Run("user1x=3");
  EXPECT_NE(reply.find("user1now=7, user2now=0"), std::string::npos) << reply;
  EXPECT_EQ(u.rawValue, 3);
  // Off, graph name and the two information texts.
  const std::string info = Run("user1off=1, user1graphname=Heater, info");
  EXPECT_EQ(u.off, 1);
  EXPECT_EQ(u.graphName, "Heater");
  std::string t1, t2;
  u.UserChan_Info(t1, 0);
  UserChannel2().UserChan_Info(t2, 0);
  EXPECT_NE(info.find(", " + t1), std::string::npos) << info;
  EXPECT_NE(info.find(", " + t2), std::string::npos) << info;
}

TEST_F(UserSetGetTest, AValueThatIsNoNumberChangesNothing) {
  UserChan& u = UserChannel1();
  u.enable = 1, u.rawValue = 5;
  for (const char* args :
       {"user1x=abc", "user1x=3, user2x=1e999", "user1x=3, user1off=1.5", "user1x=3, user2off=x"}) {
    SCOPED_TRACE(args);
    const std::string reply = Run(args);
    EXPECT_EQ(reply.rfind("Error: usersetget: ", 0), 0u) << reply;
    EXPECT_EQ(u.rawValue, 5);
    EXPECT_EQ(u.off, 0);
  }
}

}  // namespace
