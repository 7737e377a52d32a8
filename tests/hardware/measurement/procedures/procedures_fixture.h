// What the measurement-procedure tests share: a fresh program folder, a
// monochromator of two gratings (2000 .. 8000 and 8000 .. 20000 Angstrom)
// made current, the standard generator at its defaults, both method records
// and the live settings at their defaults, no remote command running.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "tests/support/test_home.h"

namespace zt {

class ProceduresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetCurrentFolderForTests();
    platform::ProfileFlushCache();
    SpectralUnitsReset();
    ResetCurrentPsg();
    MeasSettingsDefaults();
    MeasMethod_ResetForTests();
    mono_ = std::make_unique<Mono_Class>();
    mono_->nGratings = 2;
    mono_->GratingSwitch[0][0] = 2000, mono_->GratingSwitch[0][1] = 8000;
    mono_->GratingSwitch[1][0] = 8000, mono_->GratingSwitch[1][1] = 20000;
    mono_->GratingScanOrder[0] = 0, mono_->GratingScanOrder[1] = 1;
    keptMono_ = CurMono;
    CurMono = mono_.get();
    DDE_mode = 0;
    DDE_Return = "OK";
  }
  void TearDown() override {
    DDE_mode = 0;
    DDE_Args.clear();
    DDE_ArgsCase.clear();
    DDE_Return.clear();
    CurMono = keptMono_;
    MeasMethod_ResetForTests();
    ResetCurrentPsg();
    MeasSettingsDefaults();
    SpectralUnitsReset();
    platform::ResetCurrentFolderForTests();
    platform::ProfileFlushCache();
  }
  // The generator's measurement settings that these tests change, back to
  // the generator's own defaults (its reset leaves them).
  static void MeasSettingsDefaults() {
    PSG_Class& p = *CurrentPsg();
    p.SampleType = p.RetarderMode = p.ZoneAverage = p.DynamicAveraging = p.AutoSlit = 0;
    p.MaxRevs = 100;
    p.I_Threshold = 0.4, p.I_MinUsable = 0.005;
    p.WvlSkipRange = p.WvlSkipMode = 0;
    p.WvlSkipMin = 13501, p.WvlSkipMax = 14499;
    p.PolTrackingTol = 5, p.PolSetting = 20, p.Retardance = 40;
    p.PolTracking = 1, p.Transmission = 0;
    p.PrincipalAngleScan = 0;
    p.PrincipalDeltaMin = 89, p.PrincipalDeltaMax = 91;
    p.PrincipalAngleMin = p.PrincipalAngleMax = p.PrincipalAngleStep = 0;
    p.SAPolStart = 0, p.SAPolEnd = 180, p.SAPolStep = 10;
    p.TrackingMinPol = 10, p.FastConfig = 2, p.newnoiseest = 1;
    p.comppresent = 0;
  }
  // Runs as a remote command with the given argument text.
  void Remote(const std::string& args) {
    DDE_mode = 1;
    DDE_ArgsCase = args;
    DDE_Args = args;
    for (char& c : DDE_Args) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    DDE_Return = "OK";
  }

  TestHome home_;
  std::unique_ptr<Mono_Class> mono_;
  Mono_Class* keptMono_ = nullptr;
};

}  // namespace zt
