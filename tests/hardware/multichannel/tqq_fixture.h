// A fresh program folder with an instrument file, the boxes shown, and the
// multichannel generator's state put back around each test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "core/profile_files.h"
#include "core/remote_state.h"
#include "hardware/multichannel/calibration/tqq_system_calibrate.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_model.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "tests/support/test_home.h"
#include "tests/support/test_paths.h"

namespace zt {

// Every calibration record back to a constructed one, in one pass over the
// 420000 places: copied one by one they took a seventh of the family's test
// time under the address sanitizer. A constructed record's bytes are all
// zero (checked here while compiling).
inline void TqqRecordsClear(std::vector<TqqCalRecord>& records) {
  static_assert(std::is_trivially_copyable_v<TqqCalRecord>);
  static_assert(
      [] {
        const auto bytes =
            std::bit_cast<std::array<unsigned char, sizeof(TqqCalRecord)>>(TqqCalRecord{});
        return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
      }(),
      "a constructed record is all zero bytes");
  std::memset(static_cast<void*>(records.data()), 0, records.size() * sizeof(TqqCalRecord));
}

// Every channel table, calibration constant and record of the one generator
// back to its constructed values (the object itself lives on).
inline void TqqPsgPutBack() {
  TqqPSG_Class& g = TqqPSG();
  g.SRFit_Clear();
  g.Az1 = g.Az2 = g.Az3 = g.Az1Err = g.Az2Err = g.Az3Err = 0;
  for (TqqChannelTable* t :
       {&g.Attn,      &g.Phase, &g.d0,   &g.Psi,     &g.Delta,    &g.PsiErr, &g.DeltaErr, &g.DC,
        &g.intensity, &g.psi2,  &g.del2, &g.psi3,    &g.del3,     &g.psi4,   &g.del4,     &g.Xc,
        &g.Xs,        &g.a2,    &g.b2,   &g.coefErr, &g.a2z,      &g.b2z,    &g.coefErrZ, &g.a4,
        &g.b4,        &g.a4z,   &g.b4z,  &g.AttnErr, &g.PhaseErr, &g.XcErr,  &g.XsErr})
    t->fill(0.0);
  for (TqqHigherOrder& h : g.higherOrder) h.fill(0.0);
  for (auto& row : g.dcOffset)
    for (float& v : row) v = 0.0f;
  TqqRecordsClear(g.records);
  g.firstZonePol = 0;
  g.pointsPerChannel = g.pointOffset = g.channelSelector = g.calType = 0;
  g.recordStride = 20;
  g.windowsFitted = 0;
  g.polPosition = 0;
  // "movepol(loghome)" toggles the home's log: a test starts with it off.
  g.homeLog = 0;
  g.stepsPerDegree = 200;
  g.sharedParms = 0;
  g.parmsPerChannel = 1;
  TqqWinEffects() = WindowEffectsConstructed();
  TqqChanEnabled.fill(0);
  TqqChanMeasured.fill(1);
  TqqFastCal = 0;
  ResetTqqDetConfig();
  ResetTqqModel();
}

// "hardcal" with "useexistingdata" as a remote command runs it, after the
// calibration file is put back as `stored` (the constants the first run
// started from), so that every refit starts alike; its reply.
inline std::string TqqRefitStoredData(const std::string& calFile, const std::string& stored,
                                      const std::string& args) {
  WriteFileBytes(calFile, stored);
  TqqCalRead();
  DDE_mode = 1;
  DDE_Args = args;
  DDE_Return = "OK";
  TqqSystemCalibrate(0);
  DDE_mode = 0;
  return DDE_Return;
}

class TqqTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProfileFilesState();
    TqqPsgPutBack();
    platform::SetBoxResponder([this](const platform::BoxRequest& r) {
      boxes.push_back(r.text);
      return platform::DefaultBoxAnswer(r.flags);
    });
  }
  void TearDown() override {
    platform::SetBoxResponder(nullptr);
    TqqPsgPutBack();
    ResetProfileFilesState();
    DDE_mode = 0;
  }
  static void Put(const char* section, const char* key, const std::string& value) {
    HardwareCnfPut(section, key, value.c_str());
  }
  bool BoxSeen(const std::string& part) const {
    for (const std::string& b : boxes)
      if (b.find(part) != std::string::npos) return true;
    return false;
  }
  TestHome home;
  std::vector<std::string> boxes;
};

// The 250 Angstrom reference wafer: the demonstration stack of SiO2 on Si
// with its oxide thinned, written into the home with its materials beside
// it. Its path, or empty (a failure said) if the stack is not the one
// expected.
inline std::string TqqWriteThinWafer(const TestHome& home) {
  const std::string demo = SourceDir() + "/ctlsim/demo/";
  std::string thin = ReadFileBytes(demo + "sio2_on_si.mod");
  const std::size_t film = thin.find("'SiO2'\t1000.000000");
  if (film == std::string::npos) {
    ADD_FAILURE() << "no 1000 Angstrom oxide in " << demo << "sio2_on_si.mod";
    return {};
  }
  thin.replace(film, 19, "'SiO2'\t250.000000");
  WriteFileBytes(home.file("sio2_250_on_si.mod"), thin);
  for (const char* mat : {"Si.mat", "SiO2.mat"})
    WriteFileBytes(home.file(mat), ReadFileBytes(demo + mat));
  return home.file("sio2_250_on_si.mod");
}

}  // namespace zt
