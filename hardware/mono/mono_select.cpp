#include "hardware/mono/mono_select.h"

#include "hardware/link/digital_io.h"
#include "hardware/mono/mono.h"
#include "hardware/mono/mono_util.h"

namespace {

// Set when the model's initialisation went through (or nofail asked to go
// on): the late steps then run.
bool g_late = false;

}  // namespace

int MonoModelSelect(int nofail) {
  MonoRecordsRegister();
  if (CurMono) CurMono->NotInit = 1;
  MonoSelectModel(nofail);
  Mono_Class& m = *CurMono;
  m.NotInit = 1;
  const int r = m.MonoInitCommon(nofail);
  g_late = r == 0 || nofail != 0;
  if (g_late) {
    m.Dual = 0;
    m.CurMux = m.CurMuxDual = -1;
    m.MonoSleepDeactivate();
    // What an unread record of the motor position file gives; the file,
    // read later, has the last word.
    m.ActiveList = Mono_Class::cover_irdet_detactive(1);
    if (m.InitDetActive != 0) m.ActiveList = Mono_Class::cover_irdet_detactive(m.InitDetActive);
  }
  return r;
}

void MonoInitLate() {
  if (!CurMono || !g_late) return;
  Mono_Class& m = *CurMono;
  if (!m.SkipFilterHome) m.FilterHome(1, 0);
  m.HomeValidate(0);
  if (m.StandbyBit[0] >= 0) WriteOutputBit(m.StandbyBit[0], m.StandbyBit[1] ^ 1);
  if (!m.NotInit) {
    m.Wvl(static_cast<float>(m.MonoWvlGet()));
    m.MonoSlitWidthSet(m.SlitSet);
    m.MonoMidSlitWidthSet(m.MidSlitSet);
  }
}

void MonoExitParkCurrent() {
  if (CurMono) CurMono->MonoExitPark();
}

bool MonoExists() { return CurMono != nullptr; }

void MonoReset() {
  MonoSleepStop();
  CurMono = nullptr;
  g_late = false;
}
