// Printing goes to the default CUPS printer when there is one, else to a PDF
// file. Stand-ins for the CUPS commands on PATH tell which happened.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/qt/render_files.h"
#include "tests/support/test_home.h"

namespace platform::draw {
namespace {

class PrintPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    // The list has a size but no drawing operations, which is enough for a blank page.
    list_.width = 96;
    list_.height = 48;
  }
  void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }
  void Script(const std::string& name, const std::string& body) {
    const std::string file = home_.file(name);
    zt::WriteFileBytes(file, "#!/bin/sh\n" + body);
    chmod(file.c_str(), 0755);
  }
  void UseScripts() { setenv("PATH", (home_.path() + ":" + old_path_).c_str(), 1); }

  zt::TestHome home_;
  std::string old_path_;
  DisplayList list_;
};

TEST_F(PrintPageTest, WithoutAPrinterThePageIsWrittenAsPdf) {
  Script("lpstat", "echo 'no system default destination'\nexit 1\n");
  UseScripts();
  std::string where, error;
  ASSERT_TRUE(PrintPage(list_, "Graph", home_.file("page.pdf"), &where, error)) << error;
  // The same output names the destination in both cases: the file's path here, the printer's name
  // when a job is sent.
  EXPECT_EQ(where, home_.file("page.pdf"));
  EXPECT_EQ(zt::ReadFileBytes(home_.file("page.pdf")).substr(0, 5), "%PDF-");
}

TEST_F(PrintPageTest, TheDefaultPrinterGetsThePdfWithTheDocumentNameAsOneArgument) {
  Script("lpstat", "echo 'system default destination: Office'\n");
  const std::string log = home_.file("lp.log"), copy = home_.file("printed.pdf");
  // After the loop "last" holds the final argument, the file to print. It is copied while lp runs,
  // so the check below doesn't depend on that file outliving the call.
  Script("lp", "for a in \"$@\"; do echo \"$a\" >> '" + log + "'; last=\"$a\"; done\ncp \"$last\" '" + copy + "'\n");
  UseScripts();
  std::string where, error;
  // The semicolon would end the command if the name reached a shell unquoted. Finding the whole
  // name on one log line shows it travelled as a single argument.
  ASSERT_TRUE(PrintPage(list_, "Graph 1; rm -rf x", home_.file("unused.pdf"), &where, error)) << error;
  EXPECT_EQ(where, "Office");
  const std::string args = zt::ReadFileBytes(log);
  EXPECT_EQ(args.substr(0, args.find("--")), "-d\nOffice\n-t\nGraph 1; rm -rf x\n");
  EXPECT_EQ(zt::ReadFileBytes(copy).substr(0, 5), "%PDF-");
  EXPECT_FALSE(std::filesystem::exists(home_.file("unused.pdf")));
}

TEST_F(PrintPageTest, APrinterThatRefusesIsAnError) {
  Script("lpstat", "echo 'system default destination: Office'\n");
  // lpstat still names a printer, so the failure comes from sending the job and not from a missing
  // destination.
  Script("lp", "exit 1\n");
  UseScripts();
  std::string where, error;
  EXPECT_FALSE(PrintPage(list_, "Graph", home_.file("unused.pdf"), &where, error));
  EXPECT_NE(error.find("Office"), std::string::npos);
}

}  // namespace
}  // namespace platform::draw
