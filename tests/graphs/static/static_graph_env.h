// What the static graph tests hang their elements on until the document
// exists: a small owner that answers GetSchemeSet and GetDocument and
// records what elements ask of the document (messages, options, prints,
// zooms, attached and pending elements).
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphs/static/element.h"
#include "graphs/static/rich_text.h"
#include "graphs/static/schemes.h"
#include "platform/draw/display_list.h"
#include "platform/draw/gdi.h"
#include "platform/message_box.h"
#include "platform/ui/dialog.h"
#include "platform/ui/controls.h"

namespace zt {

// Ends a scripted dialog as the user would, by its button.
inline void EndDialogWith(const platform::DialogRequest& r, int button) {
  platform::UserClick(platform::GetDlgItem(r.dialog, button));
}

class TestDocument : public StaticGraphElement {
 public:
  TestDocument() {
    width = 20000;
    height = 15000;
    anchor = 3;                      // the page's top-left corner at the origin
    text_height.SetCustom(20, 500);  // a document's text is 5 mm high
  }
  SchemeSet* GetSchemeSet() override { return &set; }
  StaticGraphElement* GetDocument() override { return this; }
  int ShowInfo(const char* text, int, const char*) override {
    infos.emplace_back(text);
    return 1;
  }
  int ShowError(const char* text, int, const char*) override {
    errors.emplace_back(text);
    return 1;
  }
  int SetOption(int type, int value, double) override {
    options.push_back({type, value});
    return 1;
  }
  int Print() override { return ++prints; }
  int CopyEnhanced(int, int) override { return ++copies; }
  int CopyOld(int, int) override { return ++copies; }
  int ZoomAllBy(double a, double b) override {
    for (StaticGraphElement* e : zoomed) e->ZoomBy(a, b);
    return 1;
  }
  int Edit() override { return ++edits; }
  int StaticGraphDoc_AttachDynamic(StaticGraphElement* e) override {
    attached.emplace_back(e);
    return 1;
  }
  int StaticGraphDoc_SetPending(StaticGraphElement* e, int mode) override {
    pending.reset(e);
    placement_mode = mode;
    return 1;
  }

  SchemeSet set;
  std::vector<std::string> infos, errors;
  std::vector<std::pair<int, int>> options;
  std::vector<StaticGraphElement*> zoomed;
  std::vector<std::unique_ptr<StaticGraphElement>> attached;
  std::unique_ptr<StaticGraphElement> pending;
  int placement_mode = -1;
  int prints = 0, copies = 0, edits = 0;
};

// A recording device of 1 unit per device unit (hundredths of a millimetre
// drawn as pixels), the fonts of the drawing layer described afresh.
class StaticGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStaticGraphTextState();
    platform::SetBoxResponder([this](const platform::BoxRequest& r) {
      boxes.push_back(r);
      return platform::DefaultBoxAnswer(r.flags);
    });
    dc = platform::CreateRecordingDC(30000, 20000, 2540);
  }
  void TearDown() override {
    platform::DeleteDC(dc);
    platform::SetBoxResponder(nullptr);
    platform::SetDialogResponder(nullptr);
  }
  std::vector<platform::draw::DrawOp> Ops() const { return platform::DisplayListOf(dc).ops; }
  std::vector<platform::draw::DrawOp> Texts() const {
    std::vector<platform::draw::DrawOp> t;
    for (const auto& op : Ops())
      if (op.kind == platform::draw::OpKind::kText) t.push_back(op);
    return t;
  }

  platform::HDC dc = nullptr;
  std::vector<platform::BoxRequest> boxes;
};

}  // namespace zt
