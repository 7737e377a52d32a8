/*
 * Binds eight lower-case keywords to their handlers with one SetDdeKeywordHandler call each; the
 * handlers are handed over as function pointers and none of them runs here.
 */
#include "shell/model_keywords.h"

#include "model/model_commands.h"
#include "shell/process_dde.h"

void RegisterModelKeywords() {
  SetDdeKeywordHandler("modelopen", DDE_ModelOpen);
  SetDdeKeywordHandler("modelsave", DDE_ModelSave);
  SetDdeKeywordHandler("addlayerbelow", DDE_AddLayerBelow);
  SetDdeKeywordHandler("addlayer", DDE_AddLayer);
  SetDdeKeywordHandler("deletelayer", DDE_DeleteLayer);
  SetDdeKeywordHandler("modeldelete", DDE_ModelDelete);
  SetDdeKeywordHandler("layersave", DDE_LayerSave);
  SetDdeKeywordHandler("optconstsave", DDE_OptConstSave);
}
