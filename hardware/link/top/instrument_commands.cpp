#include "hardware/link/top/instrument_commands.h"

#include "core/hardware_state.h"
#include "hardware/measurement/procedures/drux_scan.h"
#include "hardware/measurement/procedures/rt_scan.h"
#include "hardware/multichannel/dynamic/tqq_dynamic.h"
#include "hardware/multichannel/instrument/instrument.h"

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
