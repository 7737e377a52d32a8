// The remote spectroscopic and R&T scans of both families: with the
// instrument class in use ([Hardware] EllipsometerClass, its menu built)
// the multichannel instrument object runs them, otherwise the scanning
// family's procedures.
#pragma once

void DDE_SpectroScanAny();

// "dynoscan": the multichannel family's dynamic acquisition while that
// family is in use, otherwise the scanning family's time-stamped cycles.
void DDE_DynoScanAny();
void DDE_RTScanAny();
