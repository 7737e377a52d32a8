/*
 * Defines the shared remote-command state and hands publishing to the shell's port. Only the
 * integers are atomic; the strings have no lock here.
 */
#include "core/remote_state.h"

#include "core/shell_port.h"

std::atomic<int> DDE_mode{0};
std::string DDE_Return;
std::string DDE_Args;
std::string DDE_ArgsCase;
std::atomic<int> dl_dde{0};
std::string DDE_Status;

namespace remote {

void ResetRemoteState() {
  DDE_mode = 0;
  DDE_Return.clear();
  DDE_Args.clear();
  DDE_ArgsCase.clear();
  dl_dde = 0;
  DDE_Status.clear();
}

}  // namespace remote

int DDE_PostDynamicData() { return ports::Shell().PostDynamicData(); }
