#include "fuzz/fuzz_home.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/program_folder.h"

namespace {

std::string g_home;
std::vector<std::string> g_fuzzer_folders;
std::vector<std::string> g_args;
std::vector<char*> g_argv;

void RemoveHome() {
  std::error_code ignored;
  if (!g_home.empty()) std::filesystem::remove_all(g_home, ignored);
}

// The working folder changes before libFuzzer reads its arguments: paths
// given relative to where the run started are made absolute, and crash
// inputs are still written there.
std::string Absolute(const std::string& cwd, const std::string& path) {
  return path.empty() || path[0] == '/' ? path : cwd + "/" + path;
}

// The folder a path names (itself when it is one), with a trailing '/'.
void AddFuzzerFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::path(path).lexically_normal();
  if (!std::filesystem::is_directory(p, ec)) p = p.parent_path();
  std::string folder = p.string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  g_fuzzer_folders.push_back(folder);
}

void RewriteArguments(int* argc, char*** argv, const std::string& cwd) {
  static const char* const kPathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                           "-merge_control_file=", "-features_dir=",
                                           "-data_flow_trace="};
  bool prefix_given = false;
  AddFuzzerFolder(cwd + "/");
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    if (i > 0 && !arg.empty() && arg[0] != '-') {
      arg = Absolute(cwd, arg);  // a corpus folder or an input file
      AddFuzzerFolder(arg);
    } else {
      for (const char* flag : kPathFlags) {
        const std::size_t n = std::strlen(flag);
        if (arg.compare(0, n, flag) != 0) continue;
        if (std::strcmp(flag, "-artifact_prefix=") == 0) prefix_given = true;
        arg = flag + Absolute(cwd, arg.substr(n));
        AddFuzzerFolder(arg.substr(n));
        break;
      }
    }
    g_args.push_back(arg);
  }
  if (!prefix_given) g_args.push_back("-artifact_prefix=" + cwd + "/");
  for (std::string& a : g_args) g_argv.push_back(a.data());
  g_argv.push_back(nullptr);
  *argc = static_cast<int>(g_args.size());
  *argv = g_argv.data();
}

}  // namespace

namespace fuzz {

const std::string& Home() { return g_home; }

const std::vector<std::string>& FuzzerFolders() { return g_fuzzer_folders; }

}  // namespace fuzz

// libFuzzer calls this once, before it reads its arguments and the first
// input.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const std::string cwd = std::filesystem::current_path().string();
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zolta-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();  // no place to run in
  g_home = pattern + "/";
  platform::SetProgramFolder(g_home);
  RewriteArguments(argc, argv, cwd);
  if (::chdir(g_home.c_str()) != 0) std::abort();
  std::atexit(RemoveHome);
  return 0;
}

// The instrumented libraries are built to carry on after undefined
// behaviour; a fuzz run must stop at the first report instead.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
