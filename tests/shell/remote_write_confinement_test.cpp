// The files a remote command writes while a client beyond this machine is
// confined: only under the program folder and the listed folders, however
// the name points out of them; without a confinement, today's rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/remote_state.h"
#include "core/save_targets.h"
#include "platform/paths.h"
#include "reports/rtf_window.h"
#include "shell/process_dde.h"
#include "tests/support/test_home.h"

namespace {

namespace fs = std::filesystem;

class RemoteWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    remote::ResetRemoteState();
    ResetInterpreter();
    RtfWindow_ResetAll();
    platform::SetCurrentFolder(program_.path());
    ASSERT_EQ(RunCommandBuffer("rtfcreate"), "rtf_id=0, filename=rtf#0.rtf, rtf_cur=0");
  }
  void TearDown() override {
    RtfWindow_ResetAll();
    ResetInterpreter();
    platform::ResetCurrentFolderForTests();
    remote::ResetRemoteState();
  }
  static std::string Save(const std::string& path) {
    return RunCommandBuffer("rtfsave(" + path + ")");
  }

  // Folders beside the program folder (every TestHome of a test is the
  // same folder), with trailing '/'.
  static std::string Beside(const zt::TestHome& home, const std::string& name) {
    const std::string folder = fs::path(home.path()).parent_path().string() + "." + name + "/";
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
  }

  zt::TestHome program_;
  const std::string elsewhere_ = Beside(program_, "elsewhere");
  const std::string listed_ = Beside(program_, "listed");
};

const char kRefused[] = "Error: Will not write <";

}  // namespace

TEST_F(RemoteWrites, AConfinedClientWritesOnlyUnderTheProgramAndListedFolders) {
  fs::create_directory_symlink(elsewhere_, program_.file("link"));
  {
    const RemoteWriteConfinement confined({listed_});
    const std::string outside[] = {
        elsewhere_ + ("a.rtf"),                                                     // absolute
        "../" + fs::path(elsewhere_).parent_path().filename().string() + "/b.rtf",  // ".."
        program_.file("link/c.rtf"),  // through a link
        program_.file("sub/../../d.rtf"),
    };
    for (const std::string& path : outside) {
      SCOPED_TRACE(path);
      EXPECT_EQ(Save(path).rfind(kRefused, 0), 0u);
    }
    EXPECT_TRUE(fs::is_empty(elsewhere_));
    EXPECT_EQ(Save(program_.file("in.rtf")), "OK");
    EXPECT_EQ(Save("relative.rtf"), "OK");
    EXPECT_EQ(Save(listed_ + ("listed.rtf")), "OK");
    // "currentdir" makes its folder: it cannot leave them either.
    EXPECT_EQ(RunCommandBuffer("currentdir(" + elsewhere_ + ("made") + ")").rfind(kRefused, 0), 0u);
    EXPECT_FALSE(fs::exists(elsewhere_ + ("made")));
    EXPECT_EQ(RunCommandBuffer("currentdir(" + listed_ + ("made") + ")"), "OK");
    EXPECT_EQ(Save("there.rtf"), "OK");
    EXPECT_TRUE(fs::exists(listed_ + ("made/there.rtf")));
  }
  // Without a confinement a remote command writes where it names.
  EXPECT_EQ(Save(elsewhere_ + ("a.rtf")), "OK");
  EXPECT_TRUE(fs::exists(elsewhere_ + ("a.rtf")));
}
