// Test scaffolding for the model editor, files and stack: a fit-parameter
// list with the fit's documented shifting rule, a message-box recorder, a
// scripted file dialog and a clean set of models.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/remote_state.h"
#include "core/tracked_memory.h"
#include "model/filedlg.h"
#include "model/layer_kinds.h"
#include "model/material_file.h"
#include "model/material_folders.h"
#include "model/optics/model.h"
#include "model/model_editor.h"
#include "model/model_services.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "tests/support/port_fakes.h"
#include "tests/support/test_home.h"

// The fit-parameter list as the fit keeps it: entries keyed by layer, kind,
// parameter and model; insertions and removals shift the layer indices.
struct TestFitList : FitPort {
  std::vector<FitParmEntry> entries;
  // The selected fit wavelengths; unset, the fit's default (none).
  std::function<std::vector<double>()> wavelengths;

  // Registers the list as the fit's port; Uninstall puts the default back.
  void Install() { zt::RegisterPort(static_cast<FitPort*>(this)); }
  void Uninstall() { zt::RegisterPort(static_cast<FitPort*>(nullptr)); }

  int ParmCount() override { return static_cast<int>(entries.size()); }
  bool GetParm(int i, FitParmEntry& out) override {
    if (i < 0 || i >= static_cast<int>(entries.size())) return false;
    out = entries[i];
    return true;
  }
  void SetParm(int i, const FitParmEntry& e) override { entries.at(i) = e; }
  bool AppendParm(const FitParmEntry& e) override {
    entries.push_back(e);
    return true;
  }
  int AddRemoveDefault(int layer, int kind, int parm, int model, int flag) override {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const FitParmEntry& e = entries[i];
      const bool match = e.layer == layer && e.model == model &&
                         (flag == 0 ? (kind == 0 || (e.kind == kind && e.parm == parm))
                                    : (e.kind == kind && e.parm == parm));
      if (!match) continue;
      if (flag == 0) {
        entries.erase(entries.begin() + static_cast<long>(i));
        return 1;
      }
      return 0;
    }
    if (flag == 0) return 0;
    FitParmEntry e;
    e.layer = layer;
    e.kind = kind;
    e.parm = parm;
    e.model = model;
    entries.push_back(e);
    return 1;
  }
  int IsFitParm(int layer, int kind, int parm, int model) override {
    for (const FitParmEntry& e : entries)
      if (e.layer == layer && e.kind == kind && e.parm == parm && e.model == model) return 1;
    return 0;
  }
  void ShiftLayers(int layer, int model, int direction) override {
    for (FitParmEntry& e : entries) {
      if (e.model != model || e.layer == -5000) continue;
      if (layer >= 0) {
        if (e.layer >= layer) e.layer += direction > 0 ? 1 : -1;
      } else if (e.layer <= layer && e.layer >= -4999) {
        e.layer += direction > 0 ? -1 : 1;
      }
    }
  }
  void ResetAll() override { entries.clear(); }
  std::vector<double> SelectedWavelengths() override {
    return wavelengths ? wavelengths() : FitPort::SelectedWavelengths();
  }
};

// Every box shown, answered by a script (default button when it runs out).
struct BoxRecorder {
  std::vector<platform::BoxRequest> boxes;
  std::deque<int> answers;
  void Install() {
    platform::SetBoxResponder([this](const platform::BoxRequest& r) {
      boxes.push_back(r);
      if (answers.empty()) return platform::DefaultBoxAnswer(r.flags);
      const int a = answers.front();
      answers.pop_front();
      return a;
    });
  }
  bool Saw(const std::string& text) const {
    for (const auto& b : boxes)
      if (b.text == text) return true;
    return false;
  }
};

// File dialogs answered from a script; each request is kept.
struct DialogScript {
  std::vector<platform::FileDialogRequest> requests;
  std::deque<platform::FileDialogAnswer> answers;
  void Install() {
    platform::SetFileDialogResponder([this](const platform::FileDialogRequest& r) {
      requests.push_back(r);
      platform::FileDialogAnswer a;
      a.filter_index = r.filter_index;
      if (!answers.empty()) {
        a = answers.front();
        answers.pop_front();
      }
      return a;
    });
  }
  void Choose(const std::string& path, int filterIndex = 0) {
    platform::FileDialogAnswer a;
    a.result = 1;
    a.path = path;
    a.filter_index = filterIndex;
    answers.push_back(a);
  }
};

// A clean program state for one test: models reset, no owners registered
// but the test's fit list, window and shell fakes, box recorder and dialog
// script.
class ModelEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    remote::ResetRemoteState();
    FileDlg_ResetForTests();
    MaterialFolders_ResetForTests();
    MaterialFile_ResetForTests();
    ModelEditor_ResetForTests();
    fits.Install();
    zt::RegisterPort(static_cast<WindowPort*>(&windows));
    zt::RegisterPort(static_cast<ShellPort*>(&shell));
    boxes.Install();
    dialogs.Install();
    ResetAllModels();
  }
  void TearDown() override {
    ModelEditor_ResetForTests();
    ports::ResetAll();
    platform::SetBoxResponder(nullptr);
    platform::SetFileDialogResponder(nullptr);
    remote::ResetRemoteState();
    FileDlg_ResetForTests();
  }
  zt::TestHome home;
  TestFitList fits;
  // The windows and the shell: each operation left empty keeps the default.
  zt::FakeWindowPort windows;
  zt::FakeShellPort shell;
  BoxRecorder boxes;
  DialogScript dialogs;
};
