#include "shell/subsystems.h"

#include "data/data_set.h"
#include "model/stack_eval.h"

void RegisterSubsystems() {
  DataSets_RegisterCapacityHooks();
  StackEval_Startup();
}
