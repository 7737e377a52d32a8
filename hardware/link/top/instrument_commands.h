// The remote spectroscopic and R&T scans of both families: with the
// instrument class in use ([Hardware] EllipsometerClass, its menu built)
// the multichannel instrument object runs them, otherwise the scanning
// family's procedures.
#pragma once

void DDE_SpectroScanAny();
void DDE_RTScanAny();
