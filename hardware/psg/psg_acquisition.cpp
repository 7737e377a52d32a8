// The generator's part of the acquisition set-up: the current generator
// and the sideband and revolution-cycle configuration of its timing record.
#include <atomic>
#include <cstdio>

#include "core/profile_files.h"
#include "hardware/link/attachments.h"
#include "hardware/link/motor_file.h"
#include "hardware/psg/psg_current.h"

namespace {

std::atomic<PSG_Class*> g_current{nullptr};

// "%d" of a key; false when the key is missing or does not start with a
// number.
bool ReadInt(const char* section, const char* key, const char* def, int* out) {
  const std::string text = HardwareCnfGet(section, key, def);
  return std::sscanf(text.c_str(), "%d", out) == 1;
}

}  // namespace

PSG_Class& StandardPsg() {
  static PSG_Class psg;
  return psg;
}

PSG_Class* CurrentPsg() {
  PSG_Class* p = g_current.load();
  return p != nullptr ? p : &StandardPsg();
}

void CurrentPsgSet(PSG_Class* psg) { g_current = psg; }

void ResetCurrentPsg() {
  PSG_Class& p = StandardPsg();
  DasTiming_Init(p.Timing);
  p.HarmonicNorm = p.HarmonicK = p.HarmonicF = 0;
  p.AcqAttempt = p.ChopCount = p.ConfigRead = 0;
  // Where the program believes the polarizer stands: a point taken offline
  // moves it without a controller, and the next initialisation does not
  // home it.
  p.PolPosition = 0;
  g_current = nullptr;
}

PSG_Class::~PSG_Class() {
  AttachGeneratorUnregister("standard", &WinEffects);
  // The record's reader and writer point into this generator.
  if (arRecordRegistered != 0) MotorFileUnregister("retarder");
}

int PSG_Class::SidebandConfig() {
  const char* s1 = SectionFirst();
  const char* s2 = SectionSecond();
  int v = 1;
  Timing.sideband = 1;
  for (const char* section : {s1, s2}) {
    if (ReadInt(section, "sideband", "", &v)) Timing.sideband = v;
    Timing.sideband = Timing.sideband < 0 ? -1 : 1;
  }
  for (const char* section : {"Hardware", s1, s2})
    if (ReadInt(section, "rev_cycle", "", &v)) Timing.rev_cycle = v;
  HarmonicNorm = static_cast<int>(Timing.blade_per_buf);
  HarmonicK = static_cast<int>(HarmonicNorm + Timing.sideband * Timing.anl_per_buf);
  HarmonicF = static_cast<int>(HarmonicNorm + 2 * Timing.sideband * Timing.anl_per_buf);
  // (With the buffer-level simulator the record is also copied into it.)
  return 0;
}
