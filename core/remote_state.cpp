#include "core/remote_state.h"

#include <cctype>
#include <cstring>

std::atomic<int> DDE_mode{0};
std::string DDE_Return;
std::string DDE_Args;
std::string DDE_ArgsCase;
std::atomic<int> dl_dde{0};
std::string DDE_Status;

namespace remote {
namespace {

bool DefaultHasWord(const char* word) {
  if (word == nullptr || *word == '\0') return false;
  const std::size_t n = std::strlen(word);
  std::size_t pos = 0;
  while ((pos = DDE_Args.find(word, pos)) != std::string::npos) {
    auto is_word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    bool starts = pos == 0 || !is_word_char(DDE_Args[pos - 1]);
    bool ends = pos + n >= DDE_Args.size() || !is_word_char(DDE_Args[pos + n]);
    if (starts && ends) return true;
    pos += n;
  }
  return false;
}

HasWordFn g_has_word = DefaultHasWord;
std::atomic<PostDynamicDataFn> g_post_dynamic{nullptr};

}  // namespace

bool ArgsHaveWord(const char* word) { return g_has_word(word); }

void SetHasWordFunction(HasWordFn fn) { g_has_word = fn != nullptr ? fn : DefaultHasWord; }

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
