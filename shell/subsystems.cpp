#include "shell/subsystems.h"

#include "data/data_set.h"
#include "data/mueller_jones.h"
#include "model/calc_hooks.h"
#include "model/stack_eval.h"
#include "shell/model_link.h"

void RegisterSubsystems() {
  DataSets_RegisterCapacityHooks();
  StackEval_Startup();
  RegisterModelServices();
  SetMuellerToJonesHook(&MuellerToJonesQualityFigure);
}
