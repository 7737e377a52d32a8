// What the shared layer dialog asks of the model editor: its layer
// operations (replace from a material file, may the layer be deleted, save
// it as a material file, the optical-constants dialog). The editor
// registers them at start-up. Unregistered, the dialog does the least:
// nothing is replaced, deleted or saved. The dialog's fit boxes reach the
// fit-parameter list through the fit's port (core/fit_port.h).
#pragma once

#include <functional>

#include "core/base_dialog.h"
#include "core/layer_dialog_exchange.h"
#include "platform/win_types.h"

class LayerBase;

struct LayerEditHooksRecord {
  // Lets the user choose a material file and makes its layer the pending
  // replacement of the current layer (ending the dialog); 0 when cancelled.
  std::function<int(HWND dialog)> LayerReplaceFromFile;
  // 1 when the current layer may be deleted (else the reason is shown).
  std::function<int()> LayerDeleteCheck;
  // Marks (1) or clears (0) the pending deletion of the current layer.
  std::function<void(int)> SetDeleteRequest;
  // Saves the layer as a material file; 1 when written.
  std::function<int(LayerBase* layer)> LayerSaveMaterialFile;
  // Runs the optical-constants dialog of the current layer over `owner`;
  // returns its result.
  std::function<int(HWND owner)> ModelOptConstDialog;
};

LayerEditHooksRecord& LayerEditHooks();
void ResetLayerEditHooks();

// Binds a check box of a dialog to one fit-parameter entry: in the put
// direction the box is checked exactly when the entry exists; in the get
// direction the entry is added or removed by the box.
int FitFlagCheckBox(BaseDialog_Class* dialog, int control, int layer, int fitKind, int parameter,
                    int model);
int FitFlagCheckBox(LayerDialogExchange& dialog, int control, int layer, int fitKind, int parameter,
                    int model);
