// What the monochromator tests share: the link fixture, a model chosen and
// initialised offline (where moves only store what they ask for), and the
// state of the global model objects put back between tests.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/profile_files.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/sys_init.h"
#include "hardware/mono/mono.h"
#include "hardware/mono/mono_models.h"
#include "tests/hardware/link/link_fixture.h"

namespace zt {

inline void Unregister(Motor_Class& motor) {
  motor.refnum = motor.refsng = motor.refdbl = -1;
  motor.initsng = motor.initdbl = 0;
}

// The state of the model objects that tests change, back to the start.
inline void PutBackMonoModels() {
  // The gratings each model is built with (tests and the DK's
  // initialisation change them).
  constexpr int kGratings[6] = {3, 3, 2, 3, 3, 3};
  for (int i = 0; i < 6; ++i) {
    Mono_Class& m = MonoModelObject(i);
    m.nGratings = kGratings[i];
    m.curgrating = 0;
    m.CachedWvl = 0;
    m.NotInit = 1;
    m.MonoError = 0;
    m.CurMux = m.CurMuxDual = -1;
    m.Dual = m.Aux1 = m.Aux2 = 0;
    m.filter.steppos = 0;
    m.filter.overridePos = -1;
    m.filter.manual = 0;
    m.UseAuxRT = m.UseRefRT = m.UseAuxMain = 0;
    Unregister(m.filter.motor);
  }
  auto& pti = static_cast<PTIMono_Class&>(MonoModelObject(2));
  pti.stepCount = 0;
  Unregister(pti.drive);
  for (int i : {0, 1}) {
    auto& dk = static_cast<DK242Mono_Class&>(MonoModelObject(i));
    dk.wavelength = 0;
    dk.steppingAngles[0] = dk.steppingAngles[1] = 0;
    dk.Turret2Lag = dk.backlash = 0;
    dk.nturrets = 1;
    dk.wvlllash = 200;
  }
  auto& acton = static_cast<ActonMono_Class&>(MonoModelObject(3));
  acton.wavelength = 0;
  for (int i = 0; i < 6; ++i) {
    Mono_Class& m = MonoModelObject(i);
    m.SleepCycleMs = 15000;
    m.MonoAsleep = 1;
    m.InStandby = 1;
    m.StandbyFirstWake = 1;
  }
  Mono_Class::SlitsClosedFlag = 0;
  auto& odk = static_cast<DKMono_Class&>(MonoModelObject(4));
  odk.wavelength = 0;
  odk.initByte = 0;
}

class MonoTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ResetMotorFile();
    PutBackMonoModels();
  }
  void TearDown() override {
    MonoSleepStop();
    PutBackMonoModels();
    CurMono = nullptr;
    LinkTest::TearDown();
  }
  // Chooses the model of [Hardware] Monochromator and initialises it
  // offline.
  Mono_Class& Offline(const char* model) {
    HardwareCnfPut("Hardware", "Monochromator", model);
    OfflineMode = 1;
    SysInitUseMask = kSysInitStartMask;
    SysInitFlags = kSysInitStartMask;
    MonoSelectModel(0);
    CurMono->MonoInitCommon(0);
    return *CurMono;
  }
};

}  // namespace zt
