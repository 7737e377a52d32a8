#include "fuzz/fuzz_home.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/program_folder.h"

namespace {

// The folders are read by the file guard up to the very end of the process,
// when libFuzzer saves an input found by a check that runs after the exit
// handlers (the leak check): they are made once and never destroyed (still
// reachable, so no leak).
// Each is made at its first use, which may come before this file's own
// initialisation (a file opened by another file's initialiser).
std::string& HomeFolder() {
  static auto* const home = new std::string();
  return *home;
}
std::vector<std::string>& Folders() {
  static auto* const folders = new std::vector<std::string>();
  return *folders;
}
// The arguments libFuzzer reads, also to the end.
std::vector<std::string>& Args() {
  static auto* const args = new std::vector<std::string>();
  return *args;
}
std::vector<char*>& Argv() {
  static auto* const argv = new std::vector<char*>();
  return *argv;
}

void RemoveHome() {
  std::error_code ignored;
  if (!HomeFolder().empty()) std::filesystem::remove_all(HomeFolder(), ignored);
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
  Folders().push_back(folder);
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
    Args().push_back(arg);
  }
  if (!prefix_given) Args().push_back("-artifact_prefix=" + cwd + "/");
  for (std::string& a : Args()) Argv().push_back(a.data());
  Argv().push_back(nullptr);
  *argc = static_cast<int>(Args().size());
  *argv = Argv().data();
}

}  // namespace

namespace fuzz {

const std::string& Home() { return HomeFolder(); }

const std::vector<std::string>& FuzzerFolders() { return Folders(); }

std::string Folder(const char* name) {
  const std::string folder = HomeFolder() + name;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return ec ? std::string() : folder;
}

std::FILE* InputFile(const std::string& folder, const std::uint8_t* data, std::size_t size) {
  const std::string path = folder + "/block.txt";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return nullptr;
  if (size > 0) std::fwrite(data, 1, size, f);  // an empty input may come without bytes
  std::fclose(f);
  return std::fopen(path.c_str(), "rb");
}

}  // namespace fuzz

// libFuzzer calls this once, before it reads its arguments and the first
// input.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const std::string cwd = std::filesystem::current_path().string();
  // The program syncs every file it saves; on a disk shared with builds
  // each sync can take tens of milliseconds, a hundred times the rest of an
  // input. Without TMPDIR the folder goes into memory where there is a
  // place for it.
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "";
  if (folder.empty()) folder = ::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = folder + "/zolta-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();  // no place to run in
  HomeFolder() = pattern + "/";
  platform::SetProgramFolder(HomeFolder());
  RewriteArguments(argc, argv, cwd);
  if (::chdir(HomeFolder().c_str()) != 0) std::abort();
  std::atexit(RemoveHome);
  return 0;
}

// The instrumented libraries are built to carry on after undefined
// behaviour; a fuzz run must stop at the first report instead.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
