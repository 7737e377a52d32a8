// The command side of the model window: the model commands and keys, the
// deletion, reset and clearing of models (each model's layer storage is
// model/model_storage.h).
#pragma once

#include "model/layer_stack.h"  // the layer edits' state, PendingReplacement and LayerDeleteRequested
#include "model/optics/model.h"
#include "model/model_active.h"
#include "model/optics/model_messages.h"
#include "model/model_storage.h"

// Model-editor state.
extern int ModelPagesConfigured;  // "NumPages"
extern int ModelDiagnose;
extern int ClickedModelIndex;
extern int ClickedLayerIndex;

// Empties every model slot in use, last first.
void ClearAllModels();
// Empties every model; model 1 current and active, no layer selected, the
// fit-parameter list and the functions of time emptied.
void ResetAllModels();
// Deletes the current model (all models when it is the first).
void ModelDelete();
// Toggles the thickness fit parameter of the clicked layer; returns 1.
int ToggleThicknessFit();

// The model window's command handler: message 0x0111 (command) with codes
// 4000 to 4050, or 0x0100 (key down). 0 when handled, 1 otherwise.
int ModelCommand(unsigned message, int code);

// Registers the layer storage and the model reset with the capacity growth
// and memory reallocation, the layer dialog's requests (replace, delete,
// save, fit check boxes) and the layer and model dialogs the editor opens;
// called once at start-up.
void ModelEditor_Startup();
// The program's sink of the calculation's own errors (model_messages.h):
// each as a box under the program's rule for boxes (an information box for
// a notice), logged when asked; ModelEditor_Startup installs it.
void ModelMessageBoxes(const char* text, ModelMessageKind kind);

// Frees every model's storage and the editor state (tests).
void ModelEditor_ResetForTests();
