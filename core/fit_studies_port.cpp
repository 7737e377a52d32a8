/*
 * Stands in for the fit studies while no owner is registered: each request is reported under one
 * shared port name and answered with 0 or false. Callers reach the port through FitStudies(), so a
 * registration changes what later calls get without any change at the caller.
 */
#include "core/fit_studies_port.h"

namespace {
constexpr const char* kFitStudiesPort = "fit studies";
FitStudiesPort g_fit_studies_port_default;
constinit ports::Slot<FitStudiesPort> g_fit_studies_port_slot(g_fit_studies_port_default);
}  // namespace

int FitStudiesPort::RepeatedFitAnalysis(int, int) {
  ports::ReportMissing(kFitStudiesPort, "repeated-fit analysis");
  return 0;
}
int FitStudiesPort::RunStudy(int) {
  ports::ReportMissing(kFitStudiesPort, "study");
  return 0;
}
bool FitStudiesPort::ExchangeEnvironment(FitStudyRecord) {
  ports::ReportMissing(kFitStudiesPort, "environment record");
  return false;
}

namespace ports {
FitStudiesPort& FitStudies() { return g_fit_studies_port_slot.Get(); }
void RegisterFitStudies(FitStudiesPort* port) { g_fit_studies_port_slot.Set(port); }
bool FitStudiesIsDefault() { return g_fit_studies_port_slot.IsDefault(); }
}  // namespace ports
