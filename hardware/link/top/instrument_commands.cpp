/*
 * Routes remote commands to the multichannel instrument or to the scanning family. Two separate
 * switches decide: the spectroscopic, R&T, translation and calibration commands test
 * InstrumentClassInUse, while the dynamic scan and the polarizer and retarder moves test whether
 * InstrumentFamily is 1. A new command must pick the switch that matches the object it calls.
 */
#include "hardware/link/top/instrument_commands.h"

#include <string>

#include "core/hardware_state.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "hardware/calibration/drux_calib.h"
#include "hardware/measurement/procedures/drux_scan.h"
#include "hardware/measurement/procedures/rt_scan.h"
#include "hardware/multichannel/dynamic/tqq_dynamic.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/psg/psg_polarizer.h"
#include "hardware/psg/psg_retarder_command.h"
#include "remote/dde_args.h"

namespace {

bool InstrumentRunsScans() { return InstrumentClassInUse.load() != 0; }

// The instrument's own "hardcal" names at most its angle ("ang=",
// "aoi="); any other option asks for the family's calibration forms.
bool OnlyInstrumentCalOptions() {
  // Walks the comma-separated items and stops at the first foreign one: "ang=70, type=2" fails at
  // "type=2" once its leading space is trimmed. Empty items are skipped, so no arguments at all
  // also gives true.
  std::size_t at = 0;
  while (at <= DDE_Args.size()) {
    std::size_t end = DDE_Args.find(',', at);
    if (end == std::string::npos) end = DDE_Args.size();
    std::string item = DDE_Args.substr(at, end - at);
    TrimSpaces(item);
    if (!item.empty() && item.rfind("ang=", 0) != 0 && item.rfind("aoi=", 0) != 0) return false;
    // When no comma is left, end is the size, so this step passes it and ends the loop.
    at = end + 1;
  }
  return true;
}

}  // namespace

void DDE_SpectroScanAny() {
  if (InstrumentRunsScans())
    InstrumentObject()->InstrumentSpectroScan();
  else
    DDE_SpectroScan();
}

void DDE_DynoScanAny() {
  if (InstrumentFamily.load() == 1)
    TqqAcquireData();
  else
    DDE_DynoScan();
}

void DDE_RTScanAny() {
  if (InstrumentRunsScans())
    InstrumentObject()->InstrumentRTScan();
  else
    DDE_RTScan();
}

void DDE_TranslatorScan() {
  if (InstrumentRunsScans())
    InstrumentObject()->InstrumentTranslationScan();
  else
    ShowErrorBox("translatorscan runs on the multichannel instrument, which is not in use");
}

void DDE_HardCalAny() {
  if (InstrumentRunsScans() && OnlyInstrumentCalOptions())
    InstrumentObject()->InstrumentCalibrate(0);
  else
    DDE_HardCal();
}

void DDE_MovePolAny() {
  if (InstrumentFamily.load() == 1)
    TqqMovePolCommand();
  else
    DDE_MovePol();
}

void DDE_MoveRetarderAny() {
  if (InstrumentFamily.load() != 1) DDE_MoveRetarder();
}
