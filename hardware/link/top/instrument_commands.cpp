#include "hardware/link/top/instrument_commands.h"

#include "core/hardware_state.h"
#include "core/message_boxes.h"
#include "hardware/measurement/procedures/drux_scan.h"
#include "hardware/measurement/procedures/rt_scan.h"
#include "hardware/multichannel/dynamic/tqq_dynamic.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/psg/psg_polarizer.h"
#include "hardware/psg/psg_retarder_command.h"

namespace {

bool InstrumentRunsScans() { return InstrumentClassInUse.load() != 0; }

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

void DDE_MovePolAny() {
  if (InstrumentFamily.load() == 1)
    TqqMovePolCommand();
  else
    DDE_MovePol();
}

void DDE_MoveRetarderAny() {
  if (InstrumentFamily.load() != 1) DDE_MoveRetarder();
}
