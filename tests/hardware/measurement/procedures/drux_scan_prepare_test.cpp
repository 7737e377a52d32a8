// The scan's preparation: its refusals (not initialised, not calibrated, no
// calibrated detector selected, goniometer override, dynamic fit without
// parameters), the questions about the data already measured, appending and
// the time base, the remote options and the auto-save name.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "data/data_set.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/link_state.h"
#include "hardware/link/sys_init.h"
#include "hardware/measurement/procedures/drux_scan_prepare.h"
#include "hardware/measurement/procedures/scan_state.h"
#include "platform/message_box.h"
#include "tests/hardware/measurement/procedures/procedures_fixture.h"

namespace zt {
namespace {

// These tests run the steps that prepare a scan, first one at a time and then as a whole through
// DruxScanPrepare. Each test sets global state (the scan settings, the current data set, the
// calibration flags, DDE_mode), calls a step, and reads back the result code, the changed globals
// and the outcome shown to the user or client. That outcome is the text in DDE_Return for a remote
// command, and a message box for an interactive one. The fixture answers boxes from a queue and
// records them, so a test can also prove that nothing was asked. Since the state is global, setup
// and teardown must both reset it.
class OverrideBase : public AngleBase_Class {
 public:
  int OverrideActive() override { return 1; }
};

class DruxScanPrepareTest : public ProceduresTest {
 protected:
  // The base setup must run first because it creates mono_, which is given its lists here. The
  // state left behind passes the checks, so a test breaks just the condition it is about.
  void SetUp() override {
    ProceduresTest::SetUp();
    ScanState_ResetForTests();
    DataSets_ResetForTests();
    SysInitUseMask = kSysInitStartMask;
    SysInitFlags = kSysInitStartMask;
    SystemNotCalibrated = 0;
    mono_->CalList = 1, mono_->ActiveList = 1;
    // Each box is logged as "title|text" and takes the next queued answer; with the queue empty it
    // gets the default answer for its flags. The lambda holds this, so it must not outlive the
    // fixture.
    platform::SetBoxResponder([this](const platform::BoxRequest& r) {
      boxes_.push_back(r.title + "|" + r.text);
      if (answers_.empty()) return platform::DefaultBoxAnswer(r.flags);
      const int a = answers_.front();
      answers_.pop_front();
      return a;
    });
  }
  // The responder goes first because it points into this fixture. The angle base is put back only
  // if a test swapped it, and the base teardown comes last, mirroring the setup.
  void TearDown() override {
    platform::SetBoxResponder(nullptr);
    if (keptBase_ != nullptr) CurrentAngleBaseSet(keptBase_);
    DataSets_ResetForTests();
    ScanState_ResetForTests();
    ResetSysInitFlags();
    SystemNotCalibrated = 1;
    ProceduresTest::TearDown();
  }
  // The current set with points of that mode and first stamp, the scan's
  // style and append flag, and the answer to the next box.
  void Arrange(int mode, int stamp1, int style, int append, int answer) {
    DataSet& set = ExpData[CurrentDataSlot];
    // Three points make the set non-empty; with numPoints at 0 the step for existing data asks
    // nothing.
    set.numPoints = 3, set.mode = mode, set.stamp1Kind = stamp1;
    ScanSettings.ScanStyle = style;
    AppendToData = append;
    boxes_.clear();
    // Assigning the queue, rather than adding to it, drops an answer that an earlier case left
    // unused.
    answers_ = {answer};
  }

  std::vector<std::string> boxes_;
  std::deque<int> answers_;
  // Stays null unless a test replaces the angle base. The replacement is local to the test body,
  // so TearDown has to restore this one.
  AngleBase_Class* keptBase_ = nullptr;
};

TEST_F(DruxScanPrepareTest, ChecksRefuseWithTheirMessages) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    // The calList and active values behave as bit masks that must overlap: 1 with 3 share a bit
    // and pass, 2 with 1 share none and are refused. A calList of 0 counts as not calibrated at
    // all.
    int notcal, calList, active;
    const char* reply;
    // The "no calibrated detector" row starts with the flag at 0 and ends with 1, so the check
    // itself marks the system uncalibrated.
    int notcalAfter;
  } cases[] = {
      {"ready", kSysInitStartMask, 0, 1, 3, "OK", 0},
      {"not initialised", 0x000F, 0, 1, 1, "Error: Hardware not initialized", 0},
      {"flag set", kSysInitStartMask, 1, 1, 1,
       "Error: Must perform a fine calibration before acquiring data", 1},
      {"no calibrated detector", kSysInitStartMask, 0, 0, 1,
       "Error: Must perform a fine calibration before acquiring data", 1},
      {"none selected", kSysInitStartMask, 0, 2, 1, "Error: No calibrated detector is selected", 0},
  };
  for (const Case& c : cases) {
    Remote("x");
    SysInitFlags = c.flags;
    SystemNotCalibrated = c.notcal;
    mono_->CalList = c.calList, mono_->ActiveList = c.active;
    EXPECT_EQ(ScanPrepareChecks(), c.reply == std::string("OK") ? 0 : -1) << c.name;
    EXPECT_EQ(DDE_Return, c.reply) << c.name;
    EXPECT_EQ(SystemNotCalibrated.load(), c.notcalAfter) << c.name;
  }
  // The last row left calList at 2, which would be refused for its own reason. A good state is
  // needed so that the override alone can cause the refusal below.
  SystemNotCalibrated = 0;
  mono_->CalList = 1, mono_->ActiveList = 1;
  OverrideBase base;
  keptBase_ = CurrentAngleBase();
  CurrentAngleBaseSet(&base);
  Remote("x");
  EXPECT_EQ(ScanPrepareChecks(), -1);
  EXPECT_EQ(DDE_Return,
            "Error: Sample stage goniometer motion is currently in an override state and this "
            "prevents sample measurement.");
}

TEST_F(DruxScanPrepareTest, ExistingDataIsAppendedToOrReplacedAsTheUserAnswers) {
  struct Case {
    int kind, mode, stamp1, style, answer;
    // kind is passed by reference and may be changed: in the last row it goes in as 1 and comes
    // out as 3.
    int result, kindAfter, append;
    const char* box;
  } cases[] = {
      {0, 0, 0, 0, IDOK, 0, 0, 0, "DRUX Scan|Replace existing Experimental Data?"},
      {0, 6, 0, 0, IDCANCEL, -1, 0, 0, "DRUX Scan|Replace existing Experimental Data?"},
      {2, 6, 0, 2, IDYES, 0, 2, 1, "DRUX Dynamic Scan|Append to existing Experimental Data?"},
      {2, 6, 0, 2, IDNO, 0, 2, 0, "DRUX Dynamic Scan|Append to existing Experimental Data?"},
      {2, 6, 0, 2, IDCANCEL, -1, 2, 0, "DRUX Dynamic Scan|Append to existing Experimental Data?"},
      {2, 0, 0, 2, IDOK, 0, 2, 0, "DRUX Dynamic Scan|Replace existing Experimental Data?"},
      // A time-marked style over a time-marked set makes the scan time-marked.
      {1, 6, 1, 3, IDYES, 0, 3, 1,
       "DRUX Time-Marked Rotator Scan|Append to existing Experimental Data?"},
  };
  for (const Case& c : cases) {
    // Append starts at 0, so a 1 afterwards can come only from the Yes answer.
    Arrange(c.mode, c.stamp1, c.style, 0, c.answer);
    int kind = c.kind;
    EXPECT_EQ(ScanPrepareExistingData(kind), c.result) << c.box;
    EXPECT_EQ(kind, c.kindAfter) << c.box;
    EXPECT_EQ(AppendToData, c.append) << c.box;
    EXPECT_EQ(boxes_, std::vector<std::string>{c.box});
  }
  // A remote scan, or an empty set, asks nothing.
  boxes_.clear();
  // The current set still holds the three points of the last row, so the silence of the first call
  // is due to the remote mode. The second call is interactive again and is silent because the set
  // is empty.
  int kind = 0;
  Remote("x");
  EXPECT_EQ(ScanPrepareExistingData(kind), 0);
  DDE_mode = 0;
  ExpData[CurrentDataSlot].numPoints = 0;
  EXPECT_EQ(ScanPrepareExistingData(kind), 0);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(DruxScanPrepareTest, AScanThatCannotAppendAsksToReplace) {
  struct Case {
    int style, kind, mode, stamp1, answer;
    int result, append;
    const char* start;  // of the question; empty: none asked
  } cases[] = {
      {3, 3, 6, 1, IDOK, 0, 1, ""},
      {3, 3, 6, 0, IDOK, 0, 0, "Currently selected scan is Time-Marked Rotator data."},
      {0, 0, 6, 0, IDCANCEL, -1, 1, "Currently selected scan is not Dynamic"},
      {1, 1, 6, 0, IDOK, 0, 0, "Currently selected scan is not Dynamic"},
      {2, 3, 6, 1, IDOK, 0, 0, "Currently selected scan is Dynamic data."},
      {2, 2, 6, 0, IDOK, 0, 1, ""},
  };
  for (const Case& c : cases) {
    // Append starts at 1 here. OK to replacing clears it, while Cancel ends the scan with the flag
    // still set.
    Arrange(c.mode, c.stamp1, c.style, 1, c.answer);
    EXPECT_EQ(ScanPrepareAppendCheck(c.kind), c.result) << c.start;
    EXPECT_EQ(AppendToData, c.append) << c.start;
    if (*c.start == '\0') {
      EXPECT_TRUE(boxes_.empty());
    } else {
      ASSERT_EQ(boxes_.size(), 1u);
      // rfind with position 0 matches only at the start of the text, so this is a prefix test.
      EXPECT_EQ(boxes_[0].rfind(std::string("DRUX Scan|") + c.start, 0), 0u) << boxes_[0];
      EXPECT_NE(boxes_[0].find("\n\nReplace existing Experimental Data and continue?"),
                std::string::npos);
    }
  }
}

TEST_F(DruxScanPrepareTest, TheTimeBaseContinuesOrRestarts) {
  // Starting from -1 shows that the step writes 0 itself.
  int cont = -1;
  // Not a timed style: nothing to continue.
  ScanSettings.ScanStyle = 0;
  EXPECT_EQ(ScanPrepareTimeBase(cont), 0);
  EXPECT_EQ(cont, 0);
  // Remote: it follows the append flag; no question.
  ScanSettings.ScanStyle = 2;
  // The start tick is taken now, so that the elapsed time in the question checked below reads as
  // 0.
  DynStartValid = 1, DynStartTick = TickMs();
  Remote("x");
  AppendToData = 1;
  EXPECT_EQ(ScanPrepareTimeBase(cont), 0);
  EXPECT_EQ(cont, 1);
  AppendToData = 0;
  EXPECT_EQ(ScanPrepareTimeBase(cont), 0);
  EXPECT_EQ(cont, 0);
  EXPECT_TRUE(boxes_.empty());
  // Interactive: Yes restarts, No continues, Cancel ends.
  DDE_mode = 0;
  // The order matters: No leaves cont at 1, so the 0 expected after Cancel must have been written
  // by that call.
  const struct {
    int answer, result, cont;
  } cases[] = {{IDYES, 0, 0}, {IDNO, 0, 1}, {IDCANCEL, -1, 0}};
  for (const auto& c : cases) {
    answers_ = {c.answer};
    EXPECT_EQ(ScanPrepareTimeBase(cont), c.result);
    EXPECT_EQ(cont, c.cont);
  }
  // The log is not cleared in this test, so three boxes means one for each interactive answer.
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(boxes_[0].rfind("DRUX Dynamic Scan|Based on the start time from the last dynamic "
                            "scan, the current time is 0.",
                            0),
            0u)
      << boxes_[0];
  // No time base yet: nothing to continue, nothing asked.
  DynStartValid = 0;
  EXPECT_EQ(ScanPrepareTimeBase(cont), 0);
  EXPECT_EQ(cont, 0);
  EXPECT_EQ(boxes_.size(), 3u);
}

TEST_F(DruxScanPrepareTest, TheRemoteScanReadsItsOptionsAndCountsItself) {
  // Limits of 5 are planted to show that a remote scan that names none gets the very large values
  // instead.
  ScanSettings.MaxTime = 5, ScanSettings.MaxCycles = 5;
  Remote("report, wvlstart=400nm, wvlend=800nm, wvlby=100nm, savefile=t1");
  int kind = 2, cont = -1;
  ASSERT_EQ(DruxScanPrepare(kind, cont), 0) << DDE_Return;
  EXPECT_EQ(DDE_Return, "OK");
  EXPECT_EQ(ScanCounter, 1);
  EXPECT_EQ(RTReport, 1);
  EXPECT_EQ(ScanSettings.ScanStyle, 2);
  EXPECT_EQ(ScanSettings.MaxTime, 9999999.0);
  EXPECT_EQ(ScanSettings.MaxCycles, 9999999);
  EXPECT_EQ(cont, 0);
  const std::string& file = ScanSettings.AutoSaveFile;
  // The last seven characters are compared because the folder in front varies: "t1" has gained a
  // folder and ".dat".
  EXPECT_EQ(file.substr(file.size() - 7), "/t1.dat") << file;

  // A refused option ends the scan; the scan still counts.
  Remote("savefile=t2.sh");
  EXPECT_EQ(DruxScanPrepare(kind, cont), -1);
  EXPECT_EQ(DDE_Return.rfind("Error: ", 0), 0u) << DDE_Return;
  EXPECT_EQ(ScanCounter, 2);
  // Not calibrated: refused before the count.
  SystemNotCalibrated = 1;
  // The calibration check runs before the counter and the options are read after it, which is why
  // the refused file name counted and this call does not.
  Remote("wvlstart=400nm");
  EXPECT_EQ(DruxScanPrepare(kind, cont), -1);
  EXPECT_EQ(DDE_Return, "Error: Must perform a fine calibration before acquiring data");
  EXPECT_EQ(ScanCounter, 2);
}

TEST_F(DruxScanPrepareTest, AnInteractiveScanWaitsForItsDialog) {
  // Set beforehand to show that the preparation clears it even when the scan does not go ahead.
  RecordIntensities = 1;
  int kind = 0, cont = 0;
  EXPECT_EQ(DruxScanPrepare(kind, cont), -1);
  EXPECT_EQ(RecordIntensities, 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("The scan dialog is not available yet"), std::string::npos);
}

TEST_F(DruxScanPrepareTest, ADynamicFitNeedsFitParameters) {
  Remote("x");
  DynamicFit = 1;
  EXPECT_EQ(ScanPrepareDynamicFit(0), 0);
  EXPECT_EQ(DynamicFit, 1);
  // Kind 0 left the flag alone. Kind 2 refuses and also clears it, so the same call passes the
  // second time.
  EXPECT_EQ(ScanPrepareDynamicFit(2), -1);
  EXPECT_EQ(DDE_Return, "Error: No fit parameters defined for dynamic data fit.");
  EXPECT_EQ(DynamicFit, 0);
  EXPECT_EQ(ScanPrepareDynamicFit(2), 0);
}

TEST_F(DruxScanPrepareTest, TheAutoSaveNameGetsItsExtension) {
  Remote("x");
  const struct {
    // Only a dot in the last path part counts as an extension: "/d.x/t1" has its dot in the folder
    // and still gains ".dat".
    const char *given, *kept;
  } cases[] = {{"/d/t1", "/d/t1.dat"}, {"/d/t1.txt", "/d/t1.txt"}, {"/d.x/t1", "/d.x/t1.dat"}};
  for (const auto& c : cases) {
    ScanSettings.AutoSave = 1, ScanSettings.AutoSaveFile = c.given;
    EXPECT_EQ(ScanPrepareAutoSave(), 0);
    EXPECT_EQ(ScanSettings.AutoSaveFile, c.kept);
  }
  ScanSettings.AutoSave = 0, ScanSettings.AutoSaveFile = "/d/t2";
  EXPECT_EQ(ScanPrepareAutoSave(), 0);
  EXPECT_EQ(ScanSettings.AutoSaveFile, "/d/t2");
}

}  // namespace
}  // namespace zt
