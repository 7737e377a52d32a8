/*
 * Gives each test a private folder and reads and writes whole files as bytes. The constructor
 * builds a folder name from the running test and process id, empties and creates it, then swaps it
 * in as program folder; the destructor swaps the old one back before deleting it. Lifetimes must
 * therefore nest.
 */
#include "tests/support/test_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/program_folder.h"

namespace zt {

TestHome::TestHome() {
  namespace fs = std::filesystem;
  const char* base = std::getenv("ZOLTA_TEST_TMP");
  fs::path root = base != nullptr ? fs::path(base) : fs::temp_directory_path() / "zolta-test";
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info != nullptr
                         ? std::string(info->test_suite_name()) + "." + info->name()
                         : std::string("no-test");
  // Parameterised tests have '/' in their names, which would otherwise create nested folders:
  // "A/B.C/0" becomes "A_B.C_0".
  for (char& c : name)
    if (c == '/') c = '_';
  fs::path dir = root / (name + "." + std::to_string(::getpid()));
  std::error_code ec;
  // Errors are ignored here, but create_directories throws if the folder cannot be made.
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  path_ = dir.string() + "/";
  previous_ = platform::ProgramFolder();
  platform::SetProgramFolder(path_);
}

TestHome::~TestHome() {
  platform::SetProgramFolder(previous_);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  // Room for the whole file at once: the tests read logs and pictures of
  // megabytes, which a growing copy copied several times over.
  std::string out;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.clear();
  in.seekg(0);
  in.clear();
  if (size > 0) out.reserve(static_cast<std::size_t>(size));
  char buf[65536];
  // The last, short read fails yet still delivers bytes, so gcount keeps the tail: 70000 bytes
  // arrive as 65536 and then 4464.
  while (in.read(buf, sizeof buf) || in.gcount() > 0)
    out.append(buf, static_cast<std::size_t>(in.gcount()));
  return out;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace zt
