// What a fit problem's merit and expansion compute with (FitSources of
// fit/engine/fit_problem.h): the model and the data sets of a data slot, the
// slot of the single-slot merit modes and the calculation context, each the
// program's where the problem names none (Models, ExpData, GenData,
// CurrentDataSlot, the calling thread's CalcCx()).
#pragma once

struct CalcContext;
struct DataSet;
struct FitProblem;
struct Model;

Model& FitSourceModel(const FitProblem& problem, int slot);
DataSet& FitSourceExp(const FitProblem& problem, int slot);
DataSet& FitSourceGen(const FitProblem& problem, int slot);
int FitSourceSlot(const FitProblem& problem);
CalcContext& FitSourceCx(const FitProblem& problem);
// Writes the program's current slot back after a merit that may have moved
// it; a problem with a slot of its own leaves the program's alone.
void FitSourceRestoreSlot(const FitProblem& problem, int saved);
