// The model side's copies of settings-file values: the file dialogs' folder,
// the material folders, the default substrate thickness, the file-dialog
// trace switch, the prism mode and the number of pages. Applied after the
// settings are read; collected back before they are written.
#pragma once

void ModelSettingsApply();
void ModelSettingsCollect();
