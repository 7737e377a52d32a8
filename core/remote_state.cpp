#include "core/remote_state.h"

std::atomic<int> DDE_mode{0};
std::string DDE_Return;
std::string DDE_Args;
std::string DDE_ArgsCase;
std::atomic<int> dl_dde{0};
std::string DDE_Status;

namespace remote {
namespace {

std::atomic<PostDynamicDataFn> g_post_dynamic{nullptr};

}  // namespace

void SetPostDynamicDataFunction(PostDynamicDataFn fn) { g_post_dynamic = fn; }

void ResetRemoteState() {
  DDE_mode = 0;
  DDE_Return.clear();
  DDE_Args.clear();
  DDE_ArgsCase.clear();
  dl_dde = 0;
  DDE_Status.clear();
}

}  // namespace remote

int DDE_PostDynamicData() {
  remote::PostDynamicDataFn fn = remote::g_post_dynamic.load();
  return fn != nullptr ? fn() : 1;
}
