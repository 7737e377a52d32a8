// Each subsystem's start-up registration: the ports and tables through
// which lower layers reach it. The program's entry calls this once, before
// the start-up sequence; in-process tests register what they need instead
// (tests/support/port_fakes.h).
#pragma once

#include <vector>

void RegisterSubsystems();

// One port and who carries it after RegisterSubsystems.
struct PortOwner {
  const char* port;   // the port's name, as its default logs it
  const char* owner;  // who implements it, or why nobody does yet
  // false while the owner is not built: RegisterSubsystems leaves the port's
  // default in place (or a stand-in for part of it, see standIn).
  bool built;
  // RegisterSubsystems registers a stand-in for part of a port whose owner
  // is not built; the other operations keep the default's behaviour.
  bool standIn;
  bool (*isDefault)();
};
// Every port, in the order of core/ports.h.
const std::vector<PortOwner>& PortOwners();
