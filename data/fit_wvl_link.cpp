/*
 * Gives the data side a fit link that can be called at any time: until the fit registers its own
 * object, a built-in default answers as an empty list and refuses changes. FitWvls returns
 * whichever is current.
 */
#include "data/fit_wvl_link.h"

#include <atomic>
#include <string>

#include "core/log.h"

namespace {

// Shared by all operations, so only the first skipped one is named in the log.
std::atomic<bool> g_logged{false};

void NotBuilt(const char* operation) {
  if (!g_logged.exchange(true)) {
    LogMessageS(std::string("fit wavelength list: ") + operation + " not built yet, skipped");
  }
}

FitWvlLink g_default;
std::atomic<FitWvlLink*> g_link{&g_default};

}  // namespace

int FitWvlLink::Count() { return 0; }
double FitWvlLink::At(int) { return 0; }
int FitWvlLink::Find(double) { return -1; }
int FitWvlLink::Append(double) {
  NotBuilt("Append");
  return -1;
}
void FitWvlLink::Clear() {}
void FitWvlLink::ClearUsed() {}
void FitWvlLink::MarkUsed(int) {}
void FitWvlLink::SetWindow(int, int) {}
void FitWvlLink::RebuildUsedList() { NotBuilt("RebuildUsedList"); }
int FitWvlLink::AngleCount() { return 0; }
double FitWvlLink::NominalAngle(int) { return 0; }
double FitWvlLink::AngleValue(int) { return 0; }
void FitWvlLink::SetAngleValue(int, double) { NotBuilt("SetAngleValue"); }
void FitWvlLink::SetOneAngle(double) { NotBuilt("SetOneAngle"); }
// Leaves mode unset; DDE_ConvertToStats stops on this false.
bool FitWvlLink::FitWeighting(int&) { return false; }
bool FitWvlLink::SetFitWeighting(int) { return false; }
bool FitWvlLink::ToFitRepresentation(DataPoint&) {
  NotBuilt("ToFitRepresentation");
  return false;
}

FitWvlLink& FitWvls() { return *g_link.load(); }

// Stores the bare pointer without taking ownership, so the object must stay alive while
// registered.
void RegisterFitWvlLink(FitWvlLink* link) { g_link = link != nullptr ? link : &g_default; }
