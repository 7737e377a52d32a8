// Ports: the typed interfaces through which a lower layer calls the
// subsystems above it (the fit, the graphs, the windows and dialogs, the
// instrument, the shell's own services, the models, the generated data and the fit studies).
// The lower layer declares each port (core/fit_port.h, core/graph_port.h,
// core/window_port.h, core/hardware_port.h, core/shell_port.h,
// core/model_port.h, core/gen_data_port.h, core/fit_studies_port.h) with a default that does the
// least and says so in the log once; the owner derives from the port,
// overrides what it carries and is registered from RegisterSubsystems
// (shell/subsystems.cpp). An operation the owner does not override keeps
// the default's behaviour, so nothing is ever made up.
#pragma once

#include <atomic>

namespace ports {

// Logs "<port>: <operation> not built yet, skipped" the first time that
// operation of that port runs its default.
void ReportMissing(const char* port, const char* operation);

// Where a port's registered owner is kept; the default answers while none
// is. Registration happens at start-up, the reads on any thread.
template <class Port>
class Slot {
 public:
  constexpr explicit Slot(Port& fallback) : fallback_(fallback) {}
  Port& Get() const {
    Port* port = current_.load(std::memory_order_acquire);
    return port != nullptr ? *port : fallback_;
  }
  // nullptr puts the default back.
  void Set(Port* port) { current_.store(port, std::memory_order_release); }
  bool IsDefault() const { return current_.load(std::memory_order_acquire) == nullptr; }

 private:
  Port& fallback_;
  std::atomic<Port*> current_{nullptr};
};

// Every port back to its default and the missing operations forgotten
// (tests).
void ResetAll();

}  // namespace ports
