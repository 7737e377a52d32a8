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
  // false while the owner is not built: the port keeps its default, or a
  // stand-in for part of it (the other operations keep the default's
  // behaviour).
  bool built;
  // What RegisterSubsystems registers for the port (the owner, or the
  // stand-in); nullptr leaves the default in place.
  void (*install)();
  bool (*isDefault)();
};
// Every port, in the order of core/ports.h; RegisterSubsystems registers
// each row's owner.
const std::vector<PortOwner>& PortOwners();
