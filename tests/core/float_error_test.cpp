/*
 * Checks the floating-point error flag, from detecting a non-finite value to reporting it.
 * FloatErrorCheck sets a process-wide flag that stays set, and FloatErrorReport later turns it
 * into a message box, a remote reply or just a mark for the global fit, then clears it. Because
 * the flag and the run flags outlive a test, the fixture resets them before and after each one.
 */
#include "core/float_error.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/remote_state.h"
#include "core/run_flags.h"
#include "platform/message_box.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

class FloatError : public ::testing::Test {
 protected:
  void SetUp() override {
    FloatErrorReset();
    ResetRunFlags();
    // Answers each box at once and records its text, so tests can count boxes without a user.
    platform::SetBoxResponder([this](const platform::BoxRequest& r) {
      boxes_.push_back(r.text);
      return 1;
    });
  }
  void TearDown() override {
    // The responder captures this fixture, so it must be removed before the fixture is destroyed.
    platform::SetBoxResponder(nullptr);
    FloatErrorReset();
    ResetRunFlags();
  }
  std::vector<std::string> boxes_;
};

TEST_F(FloatError, NonFiniteValuesAreDetected) {
  EXPECT_EQ(IsNotFinite(kNan), 1);
  EXPECT_EQ(IsNotFinite(kInf), 1);
  EXPECT_EQ(IsNotFinite(-kInf), 1);
  EXPECT_EQ(IsNotFinite(1e308), 0);
  EXPECT_EQ(IsNotFinite(std::numeric_limits<double>::denorm_min()), 0);
}

TEST_F(FloatError, FlagIsStickyUntilReset) {
  EXPECT_EQ(FloatErrorCheck(1.0), 0);
  EXPECT_EQ(FloatErrorCheck(kNan), 1);
  EXPECT_EQ(FloatErrorCheck(2.0), 1);  // a later finite value does not clear it
  EXPECT_EQ(FloatErrorFlag.load(), 1);
  FloatErrorReset();
  EXPECT_EQ(FloatErrorCheck(2.0), 0);
}

TEST_F(FloatError, CheckReturnsACodeSetElsewhereAndOverwritesItWithOne) {
  // Stands for a code stored by other code: a finite value returns it unchanged, while a
  // non-finite one replaces it with 1.
  FloatErrorFlag = 102;
  EXPECT_EQ(FloatErrorCheck(1.0), 102);
  EXPECT_EQ(FloatErrorCheck(-kInf), 1);
  EXPECT_EQ(FloatErrorFlag.load(), 1);
}

TEST_F(FloatError, TestResetAnswersForItsValueAndClearsTheFlag) {
  FloatErrorFlag = 1;
  // The pending 1 does not count: the answer concerns 3.0 alone, yet the flag is cleared as well.
  EXPECT_EQ(FloatErrorTestReset(3.0), 0);
  EXPECT_EQ(FloatErrorFlag.load(), 0);
  EXPECT_EQ(FloatErrorTestReset(kInf), 1);
  EXPECT_EQ(FloatErrorFlag.load(), 0);
}

TEST_F(FloatError, ResetClearsTheProcessorsPendingState) {
  // volatile keeps the compiler from working out the division itself, so the processor really
  // raises the divide-by-zero flag.
  volatile double zero = 0.0;
  volatile double r = 1.0 / zero;
  (void)r;
  ASSERT_TRUE(std::fetestexcept(FE_DIVBYZERO));
  // The reset must also restore the rounding mode, or later arithmetic on this thread would keep
  // rounding upward.
  std::fesetround(FE_UPWARD);
  FloatErrorReset();
  EXPECT_FALSE(std::fetestexcept(FE_ALL_EXCEPT));
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST_F(FloatError, ReportShowsTheBoxOnceAndMarksTheGlobalFit) {
  FloatErrorCheck(kNan);
  FloatErrorReport();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Floating Point Error #12");
  EXPECT_EQ(GlobalFitFloatMark.load(), 1);
  EXPECT_EQ(FloatErrorFlag.load(), 0);
  FloatErrorReport();  // nothing pending: no second box
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(FloatError, ReportIsSilentDuringGlobalFitOrFastAcquisitionButStillMarks) {
  for (std::atomic<int>* running : {&GlobalFitRunning, &FastDynamicActive}) {
    // Clears the first flag and the mark it left, so the second pass proves that its own report
    // sets the mark.
    ResetRunFlags();
    *running = 1;
    FloatErrorFlag = 1;
    FloatErrorReport();
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(GlobalFitFloatMark.load(), 1);
    EXPECT_EQ(FloatErrorFlag.load(), 0);
  }
}

TEST_F(FloatError, ReportUnderARemoteCommandBecomesTheReply) {
  DDE_mode = 1;
  FloatErrorFlag = 1;
  FloatErrorReport();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_NE(DDE_Return.find("Floating Point Error #12"), std::string::npos) << DDE_Return;
  // The fixture's TearDown does not reset the remote state, so a mode left at 1 would turn later
  // boxes into replies.
  remote::ResetRemoteState();
}

TEST_F(FloatError, ReportOfOtherCodesOnlyResets) {
  // A code other than 1 gives no box and no mark, but is still cleared.
  FloatErrorFlag = 2;
  FloatErrorReport();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(GlobalFitFloatMark.load(), 0);
  EXPECT_EQ(FloatErrorFlag.load(), 0);
}

TEST_F(FloatError, FlagSetOnOneThreadIsSeenOnAnother) {
  std::thread worker([] {
    // One NaN at 500 is followed by 499 finite values, which must not clear the flag.
    for (int i = 0; i < 1000; ++i) FloatErrorCheck(i == 500 ? kNan : 1.0);
  });
  worker.join();
  EXPECT_EQ(FloatErrorFlag.load(), 1);
}

}  // namespace
