// Graph setup files (".wgs"): the look of the live graph in six INI
// sections (program defaults, class and type, style, titles, scaling,
// legend), written and applied section by section; the two dialogs that
// tick the sections; the remote "graphsetupsave", "graphsetupapply" and
// "graphsetupflags".
#pragma once

#include "core/base_dialog.h"

// The sections in the order of the flags.
enum : int {
  kSetupDefaults = 0,
  kSetupClassType = 1,
  kSetupStyle = 2,
  kSetupTitles = 3,
  kSetupScaling = 4,
  kSetupLegend = 5,
};

// Asks for the file (the argument text while a remote command runs, else
// the save dialog) and writes the sections whose flag is set. A failed
// write keeps the old file.
void SaveGraphSetup(const int flags[6]);
// Applies the sections whose flag is set from the file SetupFileName names.
// Missing keys, unreadable values, unsafe tick formats and numbers beyond
// their tables leave their targets as they were.
void LoadGraphSetup(const int flags[6]);
// Asks for the file, then applies ApplySections (remote) or runs the apply
// dialog (menu).
void GraphSetupApply();

// "Graph Save Setup" and "Graph Apply Setup": the six check boxes on
// SaveSections or ApplySections; OK writes or applies them.
class GraphSetupSaveDlg final : public BaseDialog_Class {
 public:
  GraphSetupSaveDlg();
  int BaseDialog_ExchangeAll() override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
};
class GraphSetupApplyDlg final : public BaseDialog_Class {
 public:
  GraphSetupApplyDlg();
  int BaseDialog_ExchangeAll() override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
};
// Menu 6041: the save dialog.
void GraphSetupSaveDialog();

void DDE_GraphSetupSave();
void DDE_GraphSetupApply();
void DDE_GraphSetupFlags();
