#include "core/fit_studies_port.h"

namespace {
constexpr const char* kPort = "fit studies";
FitStudiesPort g_default;
constinit ports::Slot<FitStudiesPort> g_slot(g_default);
}  // namespace

int FitStudiesPort::RepeatedFitAnalysis(int, int) {
  ports::ReportMissing(kPort, "repeated-fit analysis");
  return 0;
}
int FitStudiesPort::RunStudy(int) {
  ports::ReportMissing(kPort, "study");
  return 0;
}
bool FitStudiesPort::ExchangeEnvironment(FitStudyRecord) {
  ports::ReportMissing(kPort, "environment record");
  return false;
}

namespace ports {
FitStudiesPort& FitStudies() { return g_slot.Get(); }
void RegisterFitStudies(FitStudiesPort* port) { g_slot.Set(port); }
bool FitStudiesIsDefault() { return g_slot.IsDefault(); }
}  // namespace ports
