// The generator's blocks of the hardware status: the polarizer line alone
// without a retarder, the diagnostic settings only with the second or
// third diagnose switch, and the window-effects line of the attachment in
// force.
#include <gtest/gtest.h>

#include <memory>

#include "hardware/link/attachments.h"
#include "hardware/link/link_state.h"
#include "hardware/psg/psg_fitter.h"

namespace {

// Calls the two status text methods on a fresh generator and compares the text they append with
// literal strings. What is printed depends on the object's fields, on the global switches
// DL_Acquire and DL_Align and on the global attachment list. PutBack therefore runs both before
// and after each test, so that neither a switch nor an attachment setting leaks into the next one.
class PsgStatusTest : public ::testing::Test {
 protected:
  void SetUp() override { PutBack(); }
  void TearDown() override { PutBack(); }
  static void PutBack() {
    ResetAttachments();
    DL_Acquire = 0;
    DL_Align = 0;
  }
};

TEST_F(PsgStatusTest, WithoutARetarderOnlyThePolarizerLine) {
  auto g = std::make_unique<PSG_Class>();
  g->Polarizer.ps = 1.25;
  g->PolPosition = static_cast<std::int32_t>(31.5 * g->PolStepsPerDegree);
  std::string text = "before\n";
  g->PsgStatusText(text);
  // The angle shown is the position less ps, 31.5 - 1.25 = 30.25, and the earlier text is kept.
  EXPECT_EQ(text, "before\nPolarizer = 30.25\xB0\n\n");
  DL_Acquire = 1;
  text.clear();
  g->PsgStatusText(text);
  EXPECT_EQ(text, "Polarizer = 30.25\xB0\n\n");
}

TEST_F(PsgStatusTest, TheDetailsComeWithTheSecondOrThirdDiagnoseSwitch) {
  auto g = std::make_unique<PSG_Class>();
  g->SerpPolMode = -1, g->Retardance_AdaptUse = 1, g->TakeKills = 3;
  std::string text;
  g->PsgStatusDetails(text);
  EXPECT_EQ(text, "");
  // Each switch is raised alone, with the other at 0, to show that either one is enough; rfind
  // from position 0 tests the start of the text.
  for (std::atomic<int>* level : {&DL_Acquire, &DL_Align}) {
    *level = 2;
    text.clear();
    g->PsgStatusDetails(text);
    EXPECT_EQ(text.rfind("PSG->SerpPolMode=-1\nCompNoise Adjustment=FALSE\nRetAdaptive=TRUE\n"
                         "TakeKills=3\n[Hardware] current=0(0), bit1=",
                         0),
              0u)
        << text;
    *level = 0;
  }
  g->SerpPolMode = 0, g->compnoise_use = 1, g->Retardance_AdaptUse = 0, g->TakeKills = 0;
  // Level 1 of this switch is already enough, and settings at these values print no line of their
  // own.
  DL_Align = 1;
  text.clear();
  g->PsgStatusDetails(text);
  EXPECT_EQ(text.rfind("[Hardware] current=0(0), bit1=", 0), 0u) << text;
}

TEST_F(PsgStatusTest, TheWindowEffectsOfTheAttachmentInForce) {
  auto g = std::make_unique<PSG_Class>();
  AttachmentConfig& base = Attachments().entries[0];
  struct Case {
    int enabled, winMode, offsetMode;
    const char* line;
  };
  const Case cases[] = {{1, 1, 0, "[Hardware] Windows ARE Present\n\n"},
                        {1, 1, 1, "[Hardware] Windows ARE Present\n\n"},
                        {1, 0, 1, "[Hardware] Delta Offsets ARE Present\n\n"},
                        {1, 0, 0, "[Hardware] Windows NOT Present\n\n"},
                        {0, 1, 1, ""}};
  // With both modes set the window line wins over the offset line, and an attachment that is not
  // enabled adds nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    base.EnabledValue = c.enabled;
    base.Effects.winEffectsMode = c.winMode;
    base.Effects.offsetMode = c.offsetMode;
    std::string text;
    g->PsgStatusDetails(text);
    EXPECT_EQ(text, c.line);
  }
}

}  // namespace
