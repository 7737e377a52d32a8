// The remote commands that set up a fit: layer values and model options,
// the fit-parameter list, its expanded names, bounds and values by position.
// Each handler reads the argument text of the running command and leaves its
// reply in DDE_Return ("OK" unless set).
#pragma once

void EditLayerCmd();
void EditOptionsCmd();
void EditOptionsCalQuery();
void FitParmsCmd();
void ListParmsCmd();
void SetParmBoundsCmd();
void SetParmValuesCmd();
