/*
 * Checks the UI thread's work queue, the waitable event, and message boxes that answer without a
 * user. The UI thread and the box handlers are global settings, so the pump tests name their own
 * thread before queuing work and the box tests remove their handlers at the end.
 */
#include "platform/message_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/message_box.h"
#include "platform/sync.h"

TEST(MessagePump, PostedWorkRunsOnTheOwningThreadsPump) {
  platform::SetUiThread(std::this_thread::get_id());
  int ran = 0;
  platform::PostToUi([&] { ++ran; });
  platform::PostToUi([&] { platform::PostToUi([&] { ++ran; }); });
  EXPECT_EQ(ran, 0);
  // Work posted while pumping runs in the same call: two posted items and the one that the second
  // posts make 3, though only two of them add to ran.
  EXPECT_EQ(platform::PumpMessages(), 3);
  EXPECT_EQ(ran, 2);
}

TEST(MessagePump, InvokeSyncFromAnotherThreadRunsOnTheUiThread) {
  platform::SetUiThread(std::this_thread::get_id());
  std::thread::id ran_on;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    platform::InvokeSync([&] { ran_on = std::this_thread::get_id(); });
    done = true;
  });
  while (!done) platform::PumpMessages();
  // Joining before the pumping loop would hang, as the worker waits in InvokeSync for this thread
  // to run its work.
  worker.join();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(Event, AutoResetIsClearedByTheWaitThatSeesIt) {
  platform::Event e;
  e.Set();
  EXPECT_TRUE(e.Wait(0));
  EXPECT_FALSE(e.Wait(0));
  // Built with both arguments true, the event starts set and a wait does not clear it.
  platform::Event manual(true, true);
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
}

TEST(MessageBox, HeadlessAnswersTheDefaultButtonAndLogsIt) {
  struct Case {
    unsigned flags;
    int answer;
  } cases[] = {
      {platform::kMbOk, IDOK},
      {platform::kMbOkCancel | platform::kMbDefButton2, IDCANCEL},
      {platform::kMbYesNo, IDYES},
      {platform::kMbYesNo | platform::kMbDefButton2, IDNO},
      {platform::kMbYesNoCancel | platform::kMbDefButton3, IDCANCEL},
      {platform::kMbRetryCancel, IDRETRY},
  };
  int logged = 0;
  platform::SetBoxLogger([&](const platform::BoxRequest&, int) { ++logged; });
  for (const auto& c : cases) EXPECT_EQ(platform::MessageBox(nullptr, "t", "T", c.flags), c.answer);
  EXPECT_EQ(logged, 6);
  // The logger refers to the local count, which ends with this test.
  platform::SetBoxLogger(nullptr);
}

TEST(MessageBox, AScriptedResponderAnswers) {
  platform::SetBoxResponder([](const platform::BoxRequest& r) { return r.text == "Exit?" ? IDNO : IDOK; });
  EXPECT_EQ(platform::MessageBox(nullptr, "Exit?", "T", platform::kMbYesNo), IDNO);
  platform::SetBoxResponder(nullptr);
}
