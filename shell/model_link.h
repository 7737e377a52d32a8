// What joins the model side to the shell: the layer kinds, the model
// start-ups and their hooks (recent lists, menus, window commands, the
// command-line model), and the model side's copies of settings-file values
// (the file dialogs' folder, the material folders, the default substrate
// thickness, the file-dialog trace, the prism mode and the number of pages),
// applied after the settings are read and collected before they are written.
#pragma once

// Called once by the entry, before the main initialisation.
void RegisterModelServices();
// The material reader's folder list from the settings' folders in use.
void MaterialFoldersFromSettings();
void ModelSettingsApply();
void ModelSettingsCollect();
