// Enters the model editor's and the model and material files' remote
// commands in the interpreter's keyword table. The start-up calls it once,
// with the layer kinds (RegisterDispersionLayers) and the model start-ups.
#pragma once

void RegisterModelKeywords();
