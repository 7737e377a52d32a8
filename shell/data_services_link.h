// The experimental data window and the data services, joined to the shell's
// window table, menus and command chain at start-up.
#pragma once

class FitWvlLink;

void RegisterDataServices();
// The data window's settings: the diagnose display ("Exp" "Diagnose") and
// the "POIsmear" switch its developer key toggles, taken after the settings
// file is read and given back before it is written.
void DataServicesSettingsApply();
void DataServicesSettingsCollect();
// The fit's wavelength and angle lists and representations as the data
// services see them (RegisterDataServices registers it).
FitWvlLink& FitListsForData();
