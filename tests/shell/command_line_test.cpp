// The command-line keywords, one row each, with the quoted-path rules.
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include "platform/paths.h"

namespace {

struct Row {
  const char* line;
  int port;
  const char* env;
  const char* dat;
  const char* bdt;
  const char* mod;
  bool autoinit;
};

// Expected values follow the keyword rules: ports from "TCPPORT=", names
// from the copy as given, environment names with ".env" for the extension
// of the file name, quoted paths ended by their closing quote.
const Row kRows[] = {
    {"", 2000, "", "", "", "", false},
    {"TCPPORT=2001", 2001, "", "", "", "", false},
    {"tcpport=2002", 2002, "", "", "", "", false},
    {"ENV=C:\\Runs\\Session.ENV", 2000, "C:\\Runs\\Session.env", "", "", "", false},
    {"ENV=mysession   ", 2000, "mysession.env", "", "", "", false},
    // A '.' in a folder name is not the extension.
    {"ENV=c:\\my.dir\\set.v2.env", 2000, "c:\\my.dir\\set.v2.env", "", "", "", false},
    {"ENV=c:\\my.dir\\plain", 2000, "c:\\my.dir\\plain.env", "", "", "", false},
    {"\"c:\\Data.2024\\Film.Env\"", 2000, "c:\\Data.2024\\Film.env", "", "", "", false},
    {"\"c:\\d\\Si.dat\"", 2000, "", "c:\\d\\Si.dat", "", "", false},
    {"\".dat\"", 2000, "", "", "", "", false},      // 6 characters from the quote: ignored
    {"\"a.dat\"", 2000, "", "a.dat", "", "", false},  // 7 characters
    {"\"c:\\d\\x.BDT\"", 2000, "", "", "c:\\d\\x.BDT", "", false},
    {"\"c:\\m\\Stack.mod\"", 2000, "", "", "", "c:\\m\\Stack.mod", false},
    {"\"c:\\e\\s.env\" \"c:\\d\\x.dat\" \"c:\\m\\y.mod\"", 2000, "c:\\e\\s.env", "c:\\d\\x.dat", "",
     "c:\\m\\y.mod", false},
    {"c:\\unquoted\\x.dat", 2000, "", "", "", "", false},
    {"AUTOINIT=0", 2000, "", "", "", "", true},
    {"TCPPORT=3000 AUTOINIT=1 \"c:\\d\\a.dat\"", 3000, "", "c:\\d\\a.dat", "", "", true},
};

TEST(CommandLineTest, EveryKeywordRow) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.line);
    CommandLineKeep(row.line);
    EXPECT_EQ(CommandLinePort(), row.port);
    const CommandLineFiles f = CommandLineParseFiles();
    EXPECT_EQ(f.env, row.env);
    EXPECT_EQ(f.dat, row.dat);
    EXPECT_EQ(f.bdt, row.bdt);
    EXPECT_EQ(f.mod, row.mod);
    EXPECT_EQ(f.autoinit, row.autoinit);
  }
}

TEST(CommandLineTest, KeywordsAreFoundUpperCasedAndValuesKeepTheirCase) {
  CommandLineKeep("env=MixedCase");
  EXPECT_EQ(CommandLineKeys, "ENV=MIXEDCASE");
  EXPECT_EQ(CommandLineValues, "env=MixedCase");
  EXPECT_EQ(CommandLineParseFiles().env, "MixedCase.env");
}

TEST(CommandLineTest, ALongCommandLineIsCutToItsRoom) {
  CommandLineKeep(std::string(5000, 'x'));
  EXPECT_EQ(CommandLineValues.size(), kCommandLineRoom - 1);
  EXPECT_EQ(CommandLineKeys.size(), kCommandLineRoom - 1);
}

TEST(CommandLineTest, ArgumentsJoinWithPathsQuoted) {
  const char* argv[] = {"zolta", "TCPPORT=2001", "/home/u/my runs/a.dat", "\"/x/y.mod\"", "ENV=s1"};
  EXPECT_EQ(JoinArguments(5, argv),
            "TCPPORT=2001 \"\\home\\u\\my runs\\a.dat\" \"\\x\\y.mod\" ENV=s1");
  CommandLineKeep(JoinArguments(5, argv));
  const CommandLineFiles files = CommandLineParseFiles();
  EXPECT_EQ(files.dat, "\\home\\u\\my runs\\a.dat");
  EXPECT_EQ(platform::MapPath(files.dat), "/home/u/my runs/a.dat");  // opened where it is
}

// A build without the on-screen view, started on a desktop, says so; with
// the view, with "--headless" or without a display it says nothing.
TEST(NoViewNotice, OnlyABuildWithoutTheViewOnADesktopSaysSo) {
  struct Case {
    bool built, headless;
    const char *display, *wayland;
    bool says;
  } const cases[] = {
      {false, false, ":0", nullptr, true}, {false, false, nullptr, "wayland-0", true},
      {false, false, "", "", false},       {false, false, nullptr, nullptr, false},
      {false, true, ":0", nullptr, false}, {true, false, ":0", "wayland-0", false}};
  for (const Case& c : cases) {
    const std::string notice = NoViewNotice(c.built, c.headless, c.display, c.wayland);
    EXPECT_EQ(!notice.empty(), c.says) << c.built << c.headless;
    if (c.says) {
      EXPECT_NE(notice.find("no on-screen view"), std::string::npos);
    }
  }
}

}  // namespace
