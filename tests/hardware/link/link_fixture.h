// What the link's tests share: a fresh program folder, the link's state put
// back before and after each test, message boxes collected (and answered as
// scripted, else with their default button), and waits that pump the UI
// thread's messages until an event with a generous deadline.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "hardware/link/command_link.h"
#include "hardware/link/command_link_lock.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/link_state.h"
#include "hardware/link/remote_check.h"
#include "hardware/link/versions.h"
#include "platform/message_box.h"
#include "platform/sync.h"
#include "tests/support/test_home.h"

namespace zt {

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetUiThread(std::this_thread::get_id());
    ResetProfileFilesState();
    CommandLinkLockCreate();
    PutBack();
    platform::SetBoxResponder([this](const platform::BoxRequest& r) {
      std::lock_guard<std::mutex> guard(m_);
      boxes_.push_back(r.text);
      if (!answers_.empty()) {
        const int a = answers_.front();
        answers_.pop_front();
        return a;
      }
      return platform::DefaultBoxAnswer(r.flags);
    });
  }
  void TearDown() override {
    CommandLinkClose(1);
    PutBack();
    platform::SetBoxResponder(nullptr);
    CommandLinkLockDelete();
    ResetProfileFilesState();
  }
  static void PutBack() {
    ResetRemoteCheck();
    ResetLinkSetup();
    ResetCommandLink();
    ResetSysInitFlags();
    ResetVersions();
    ResetLinkState();
    OfflineMode = 0;
    InstrumentFamily = 0;
    DDE_mode = 0;
    DDE_Args.clear();
    DDE_ArgsCase.clear();
    DDE_Return.clear();
  }

  // The next box answers this button.
  void Answer(int button) {
    std::lock_guard<std::mutex> guard(m_);
    answers_.push_back(button);
  }
  std::vector<std::string> Boxes() {
    std::lock_guard<std::mutex> guard(m_);
    return {boxes_.begin(), boxes_.end()};
  }
  bool BoxSeen(const std::string& part) {
    for (const std::string& b : Boxes()) {
      if (b.find(part) != std::string::npos) return true;
    }
    return false;
  }

  // Waits, pumping, until pred holds (deadline in seconds).
  static bool WaitFor(const std::function<bool()>& pred, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      WaitWithMessages(2);
    }
    return true;
  }

  std::string CommLog() const { return ReadFileBytes(home.file("druxcm32.log")); }

  TestHome home;

 private:
  std::mutex m_;
  std::deque<int> answers_;
  std::vector<std::string> boxes_;
};

}  // namespace zt
