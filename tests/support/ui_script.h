// Scripted answers for message boxes and modal dialogs in tests. While a
// UiScript lives, every box and dialog takes the next scripted answer of its
// kind in order; one that nobody scripted fails the test (a box answers its
// default button, a dialog is cancelled) instead of hanging. Answers left
// unused when the script ends fail the test too.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace zt {

class UiScript {
 public:
  using BoxFn = std::function<int(const platform::BoxRequest&)>;
  using DialogFn = std::function<void(const platform::DialogRequest&)>;

  UiScript() {
    platform::SetBoxResponder([this](const platform::BoxRequest& r) {
      boxes_seen.push_back(r);
      if (boxes_.empty()) {
        ADD_FAILURE() << "unscripted message box: \"" << r.text << "\" (" << r.title << ")";
        return platform::DefaultBoxAnswer(r.flags);
      }
      BoxFn fn = std::move(boxes_.front());
      boxes_.pop_front();
      return fn(r);
    });
    platform::SetDialogResponder([this](const platform::DialogRequest& r) {
      dialogs_seen.push_back(r.template_name);
      if (dialogs_.empty()) {
        ADD_FAILURE() << "unscripted dialog " << r.template_name;
        return false;
      }
      DialogFn fn = std::move(dialogs_.front());
      dialogs_.pop_front();
      fn(r);
      return false;
    });
  }
  ~UiScript() {
    platform::SetBoxResponder(nullptr);
    platform::SetDialogResponder(nullptr);
    EXPECT_TRUE(boxes_.empty()) << boxes_.size() << " scripted box answer(s) unused";
    EXPECT_TRUE(dialogs_.empty()) << dialogs_.size() << " scripted dialog(s) unused";
  }
  UiScript(const UiScript&) = delete;
  UiScript& operator=(const UiScript&) = delete;

  // The next box answers with fn's result.
  void Box(BoxFn fn) { boxes_.push_back(std::move(fn)); }
  // The next box answers `answer`.
  void BoxAnswer(int answer) {
    Box([answer](const platform::BoxRequest&) { return answer; });
  }
  // The next modal dialog is driven by fn (which usually ends it; a dialog
  // left open afterwards is cancelled).
  void Dialog(DialogFn fn) { dialogs_.push_back(std::move(fn)); }

  std::vector<platform::BoxRequest> boxes_seen;
  std::vector<std::string> dialogs_seen;

 private:
  std::deque<BoxFn> boxes_;
  std::deque<DialogFn> dialogs_;
};

}  // namespace zt
