// A fresh, writable program folder for one test: made under the build tree,
// emptied first, and installed as the program folder while the object lives.
#pragma once
#include <string>

namespace zt {

class TestHome {
 public:
  TestHome();
  ~TestHome();
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;

  // The folder, with a trailing '/'.
  const std::string& path() const { return path_; }
  // The folder plus a file name.
  std::string file(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
  std::string previous_;
};

// Reads a whole file as bytes ("" when missing).
std::string ReadFileBytes(const std::string& path);
// Writes bytes to a file, replacing it.
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace zt
