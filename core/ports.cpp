/*
 * Logs the first skip of each port operation and, on reset, clears every registration together
 * with the record of what was logged.
 */
#include "core/ports.h"

#include <mutex>
#include <set>
#include <string>

#include "core/fit_port.h"
#include "core/fit_studies_port.h"
#include "core/gen_data_port.h"
#include "core/graph_port.h"
#include "core/hardware_port.h"
#include "core/model_port.h"
#include "core/log.h"
#include "core/shell_port.h"
#include "core/window_port.h"

namespace ports {

namespace {
std::mutex g_mutex;
std::set<std::string> g_reported;
}  // namespace

void ReportMissing(const char* port, const char* operation) {
  std::string line = std::string(port) + ": " + operation + " not built yet, skipped";
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The set holds whole lines, so another operation of the same port still gets its own. The
    // lock ends before LogMessage, which therefore runs outside it.
    if (!g_reported.insert(line).second) return;
  }
  LogMessage(line.c_str());
}

void ResetAll() {
  RegisterFit(nullptr);
  RegisterGraphs(nullptr);
  RegisterWindows(nullptr);
  RegisterHardware(nullptr);
  RegisterShell(nullptr);
  RegisterModel(nullptr);
  RegisterGenData(nullptr);
  RegisterFitStudies(nullptr);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_reported.clear();
}

}  // namespace ports
