/*
 * Links the layers below to the program's fit problem and its parameter list: most methods forward
 * to one free function and fill in the program problem's own wavelength table, list or defaults.
 * Reading and overwriting a list entry share one field pairing, while appending builds the entry
 * itself. Start-up has two separate steps, FitRegression_Startup for the hooks and the message
 * sink and InstallFitPort for the port.
 */
#include "fit/regression/fit_startup.h"

#include "core/message_boxes.h"
#include "core/shell_port.h"
#include "core/window_port.h"
#include "core/tracked_memory.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_messages.h"
#include "fit/regression/fit_defaults.h"
#include "fit/regression/merit_data_sets.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/program_fit.h"
#include "fit/regression/pt_by_pt_store.h"
#include "model/optics/calc_context.h"

int FitRegressionPort::ParmCount() { return FitParmList.count; }

namespace {

// The fields of a list entry and of the port's record, paired once for both
// directions: into the record (get) or into the entry (set).
template <bool kIntoRecord, class Entry, class Record>
void ExchangeParm(Entry& e, Record& r, int& ftLink) {
  // The direction is fixed at compile time, so a field added here travels both ways. AppendParm
  // doesn't use this pairing and needs the same field added by hand.
  const auto pair = [](auto& entryField, auto& recordField) {
    if constexpr (kIntoRecord)
      recordField = entryField;
    else
      entryField = recordField;
  };
  pair(e.layerIndex, r.layer);
  pair(e.modelIndex, r.model);
  pair(e.parmIndex, r.parm);
  pair(e.coupling, r.couple);
  pair(e.lowerBound, r.low);
  pair(e.upperBound, r.high);
  pair(e.couplingFactor, r.factor);
  pair(e.step, r.step);
  pair(e.kind, r.kind);
  pair(ftLink, r.ftLink);
}

}  // namespace

bool FitRegressionPort::GetParm(int i, FitParmEntry& out) {
  // An index outside 0 to count - 1 leaves the output record untouched.
  if (i < 0 || i >= FitParmList.count) return false;
  ExchangeParm<true>(FitParmList.entries[i], out, FitParmList.ftLink[i]);
  return true;
}

void FitRegressionPort::SetParm(int i, const FitParmEntry& in) {
  if (i < 0 || i >= FitParmList.count) return;
  // Comes after the range check, so a rejected index leaves the fit state as it was.
  FitStateInvalidate();
  ExchangeParm<false>(FitParmList.entries[i], in, FitParmList.ftLink[i]);
}

bool FitRegressionPort::AppendParm(const FitParmEntry& in) {
  // Growth is tried only when the list is full, and the capacity is compared again afterwards,
  // because a nonzero return alone doesn't prove there is room. On failure neither the list nor
  // the fit state has changed.
  if (FitParmList.count >= FitParmList.capacity &&
      (GrowFitParmCapacity(0) == 0 || FitParmList.count >= FitParmList.capacity))
    return false;
  FitStateInvalidate();
  const int i = FitParmList.count++;
  // The initializers follow the field order of FitParm. The fifth, 1, has no counterpart in the
  // port's record, so GetParm doesn't report it and SetParm leaves it alone. The link lives in the
  // parallel array ftLink and must be set at the same index.
  FitParmList.entries[i] = FitParm{in.layer, in.model, in.parm, in.couple, 1,
                                   in.low,   in.high,  in.factor, in.step, in.kind};
  FitParmList.ftLink[i] = in.ftLink;
  return true;
}

int FitRegressionPort::AddRemoveDefault(int layer, int kind, int parm, int model, int flag) {
  return FitParmAddRemoveDefault(layer, kind, parm, model, flag);
}

int FitRegressionPort::IsFitParm(int layer, int kind, int parm, int model) {
  // The leading :: selects the free function; without it the method would call itself without end.
  return ::IsFitParm(layer, kind, parm, model);
}

void FitRegressionPort::ShiftLayers(int layer, int model, int direction) {
  FitParmLayerShift(layer, model, direction);
}

void FitRegressionPort::ResetAll() {
  FitParmList_Clear(ProgramFitProblem());
  ProgramFitProblem().defaults.notAllParms = 0;
}

void FitRegressionPort::UpdateLayerFitGrid(int layer, int model) {
  FitLayerWvlTablePrepare(CalcCx(), ProgramFitProblem().wvls, ProgramFitProblem().list, layer,
                          model);
}

std::vector<double> FitRegressionPort::SelectedWavelengths() {
  // The table's total count serves as the room for the selection, and a count of zero or less
  // gives an empty buffer. The second resize cuts the buffer to the number returned: with 200
  // wavelengths of which 50 are selected, 200 values are allocated and 50 are kept.
  std::vector<double> out(static_cast<std::size_t>(
      ProgramFitProblem().wvls.nwvl > 0 ? ProgramFitProblem().wvls.nwvl : 0));
  out.resize(static_cast<std::size_t>(
      FitSelectedWavelengths(ProgramFitProblem().wvls, out.data(), static_cast<int>(out.size()))));
  return out;
}

void FitRegressionPort::BuildWavelengthList(int reinterpolate) {
  ::BuildWavelengthList(ProgramFitProblem().wvls, reinterpolate, nullptr);
}

void FitRegressionPort::RangeCheck() { ::RangeCheck(ProgramFitProblem().wvls); }

bool FitRegressionPort::ExpandedParmValue(int index, double* value) {
  *value = FitParmValueAt(ProgramFitProblem(), index);
  return true;
}

void FitRegressionPort::ExpandParmNames() { FitParmExpandNames(ProgramFitProblem()); }

FitRegressionPort& FitPortOwner() {
  // Constructed at the first call and kept until the program exits, so the pointer handed to
  // RegisterFit stays valid.
  static FitRegressionPort owner;
  return owner;
}

void InstallFitPort() { ports::RegisterFit(&FitPortOwner()); }

namespace {
// The engine's messages are the program's boxes, so that a remote command
// meeting an error replies with it; its notices rebuild the menus and
// repaint the windows.
void FitMessageToProgram(FitMessageKind kind, const char* text, int urgent) {
  // There is no default branch, so a kind not listed here is dropped silently; a new kind needs
  // its own case.
  switch (kind) {
    case FitMessageKind::Error: ShowErrorBoxFlag(text, urgent); return;
    case FitMessageKind::Info: ShowInfoBoxFlag(text, urgent); return;
    case FitMessageKind::MenusChanged: ports::Shell().RebuildMenus(); return;
    case FitMessageKind::WindowsStale: ports::Windows().RepaintWindows(); return;
  }
}
}  // namespace

void FitRegression_Startup() {
  FitArrays_RegisterCapacityHooks();
  PtByPtStore_Install();
  MeritDataSets_Startup();
  SetFitMessageSink(&FitMessageToProgram);
}
