/*
 * Maps remote commands onto the model editor's own functions, which act on the current model and
 * layer. Open and save pass no path: the file functions take it from the remote arguments while a
 * remote command runs.
 */
#include "model/model_commands.h"

#include "core/message_boxes.h"
#include "model/layer_stack.h"
#include "model/material_file.h"
#include "model/optics/model.h"
#include "model/model_editor.h"
#include "model/model_file.h"
#include "model/model_picture.h"
#include "model/opt_const_dlg.h"

namespace {

void SaveCurrentLayer(int asParameters) {
  LayerBase* layer = Model_Layer(Models[CurrentModelIndex], CurrentLayerIndex);
  if (layer == nullptr) {
    ShowErrorBoxS("No layer selected");
    return;
  }
  OptConstSave(layer, asParameters);
}

}  // namespace

void DDE_ModelOpen() { ModelFileOpen(nullptr); }
void DDE_ModelSave() { ModelFileSave(); }
void DDE_AddLayer() { AddLayer(1, nullptr, nullptr); }
void DDE_AddLayerBelow() { AddLayer(-1, nullptr, nullptr); }

void DDE_DeleteLayer() {
  // A refused deletion leaves the stack unchanged.
  if (CanDeleteLayer() != 0) DeleteLayer();
}

// Deletes without the yes/no question that the menu command asks first.
void DDE_ModelDelete() { ModelDelete(); }
void DDE_LayerSave() { SaveCurrentLayer(1); }
void DDE_OptConstSave() { SaveCurrentLayer(0); }

void DDE_ModelCopy() {
  if (!ModelPictureToClipboard()) ShowErrorBoxS("Unable to copy the model picture to the clipboard");
}
void DDE_MatCopy() { OptConstToClipboard(); }
