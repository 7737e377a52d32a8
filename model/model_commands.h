// The remote commands of the model editor, the model and material files and
// the layer stack. Each reads the running command's arguments; the shell
// enters them in the interpreter's keyword table at start-up.
#pragma once

void DDE_ModelOpen();       // "modelopen(path)"
void DDE_ModelSave();       // "modelsave(path)"
void DDE_AddLayer();        // "addlayer(material)": above the current layer
void DDE_AddLayerBelow();   // "addlayerbelow(material)"
void DDE_DeleteLayer();     // "deletelayer": the current layer
void DDE_ModelDelete();     // "modeldelete": the current model
void DDE_LayerSave();       // "layersave(path[,comment])": as parameters
void DDE_OptConstSave();    // "optconstsave(path[,comment])": as a table
void DDE_ModelCopy();       // "modelcopy(width=cm)": the model picture to the clipboard
void DDE_MatCopy();         // "matcopy": the current layer's optical constants as text
