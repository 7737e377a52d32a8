#include "fit/regression/pt_by_pt_fit.h"

int PtByPtParmCount = 0;
