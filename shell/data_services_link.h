// The experimental data window and the data services, joined to the shell's
// window table, menus and command chain at start-up.
#pragma once

class FitWvlLink;

void RegisterDataServices();
// The fit's wavelength and angle lists and representations as the data
// services see them (RegisterDataServices registers it).
FitWvlLink& FitListsForData();
