// The argument functions every command handler reads its keys with.
#include "remote/dde_args.h"

#include <gtest/gtest.h>

#include "core/remote_state.h"
#include "tests/support/port_fakes.h"

namespace {

class RemoteArgs : public ::testing::Test {
 protected:
  void SetUp() override { remote::ResetRemoteState(); }
  void TearDown() override { remote::ResetRemoteState(); }
  // As the interpreter leaves things while a line runs.
  static void Line(const std::string& as_written) {
    DDE_ArgsCase = as_written;
    DDE_Args = as_written;
    for (char& c : DDE_Args) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    DDE_mode = 1;
  }
};

struct StringCase {
  const char* args;
  const char* key;
  bool found;
  const char* value;       // DDE_GetString (lower case)
  const char* value_case;  // DDE_GetStringCase (as written)
};

TEST_F(RemoteArgs, StringValuesFollowQuotingAndEndRules) {
  const StringCase cases[] = {
      // A quoted path keeps its comma; unquoted it ends there.
      {"file=\"C:\\Data\\A,B.dat\", x=1", "file=", true, "c:\\data\\a,b.dat", "C:\\Data\\A,B.dat"},
      {"file=C:\\Data\\A,B.dat", "file=", true, "c:\\data\\a", "C:\\Data\\A"},
      // Single quotes, parentheses inside quotes, blanks and colons skipped.
      {"name='My (1), Set'", "name=", true, "my (1), set", "My (1), Set"},
      {"name= : Value ,x", "name=", true, "value ", "Value "},
      // An unclosed quote is read as an unquoted value after the quote.
      {"name=\"Open,x", "name=", true, "open", "Open"},
      // The key at the very end: found, empty.
      {"a=1, file=", "file=", true, "", ""},
      // Absent.
      {"a=1", "file=", false, "keep", "keep"},
      // Plain substring search: "x=" is found inside "maxx=".
      {"maxx=5, x=7", "x=", true, "5", "5"},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.args);
    Line(c.args);
    std::string v = "keep";
    std::string vc = "keep";
    EXPECT_EQ(DDE_GetString(v, c.key), c.found);
    EXPECT_EQ(DDE_GetStringCase(vc, c.key), c.found);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(vc, c.value_case);
  }
}

TEST_F(RemoteArgs, NumbersAfterKeys) {
  Line("n=42, neg=-7, d=2.5e3, bad=abc, big=99999999999, addr=0x1F, dec=31, h=12 (0x2)");
  int i = -1;
  EXPECT_TRUE(DDE_GetInt(i, "n="));
  EXPECT_EQ(i, 42);
  EXPECT_TRUE(DDE_GetInt(i, "neg="));
  EXPECT_EQ(i, -7);
  EXPECT_TRUE(DDE_GetInt(i, "bad="));  // malformed numbers read as 0, no error
  EXPECT_EQ(i, 0);
  EXPECT_TRUE(DDE_GetInt(i, "big="));  // held to the range of int
  EXPECT_EQ(i, 2147483647);
  double d = 0;
  EXPECT_TRUE(DDE_GetDouble(d, "d="));
  EXPECT_DOUBLE_EQ(d, 2500.0);
  float f = 0;
  EXPECT_TRUE(DDE_GetFloat(f, "d="));
  EXPECT_FLOAT_EQ(f, 2500.0f);
  // Hexadecimal with "0x" before the next comma, decimal otherwise: both 31.
  int a = 0;
  EXPECT_TRUE(DDE_GetIntHex(a, "addr="));
  EXPECT_EQ(a, 31);
  EXPECT_TRUE(DDE_GetIntHex(a, "dec="));
  EXPECT_EQ(a, 31);
  // "0x" after the value but before the next comma still selects hex.
  EXPECT_TRUE(DDE_GetIntHex(a, "h="));
  EXPECT_EQ(a, 2);
  int untouched = 5;
  EXPECT_FALSE(DDE_GetInt(untouched, "missing="));
  EXPECT_EQ(untouched, 5);
}

struct FlagCase {
  const char* args;
  int flag;       // DDE_GetFlag("info", 0)
  int flag_word;  // DDE_GetFlagWord("info", 0)
};

TEST_F(RemoteArgs, FlagsAndWords) {
  const FlagCase cases[] = {
      {"info", 1, 1},
      {"x=1", 0, 0},
      {"info=7", 7, 7},
      {"info=0", 0, 0},
      {"moreinformation", 1, 0},  // inside a longer word: only the word form refuses
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.args);
    Line(c.args);
    EXPECT_EQ(DDE_GetFlag("info", 0), c.flag);
    EXPECT_EQ(DDE_GetFlagWord("info", 0), c.flag_word);
  }
  Line("clear,xinfo, 1/cm");
  EXPECT_TRUE(DDE_HasWord("clear"));
  EXPECT_FALSE(DDE_HasWord("info"));
  EXPECT_TRUE(DDE_HasKey("info"));
  EXPECT_TRUE(DDE_HasWord("1/cm"));
  EXPECT_TRUE(DDE_HasWordStart("cle"));
  EXPECT_FALSE(DDE_HasWordStart("lear"));
  // A whole word after an occurrence inside a longer word still counts.
  Line("level=2, ev");
  EXPECT_TRUE(DDE_HasWord("ev"));
  EXPECT_EQ(DDE_GetFlagWord("ev", 0), 1);
}

TEST_F(RemoteArgs, NothingIsFoundOutsideARemoteCommand) {
  Line("n=3, info, file=a");
  DDE_mode = 0;
  int n = -1;
  std::string s = "keep";
  EXPECT_FALSE(DDE_GetInt(n, "n="));
  EXPECT_FALSE(DDE_GetString(s, "file="));
  EXPECT_FALSE(DDE_HasKey("info"));
  EXPECT_EQ(DDE_GetFlag("info", 9), 9);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(s, "keep");
}

TEST_F(RemoteArgs, InitInstallsTheWholeWordTestForLowerLayers) {
  remote::CommandArgsPort interpreter;
  zt::ScopedPort<ShellPort> scoped(interpreter);
  Line("nodialog");
  EXPECT_TRUE(ports::Shell().ArgsHaveWord("nodialog"));
  DDE_mode = 0;  // our test answers only during a remote command
  EXPECT_FALSE(ports::Shell().ArgsHaveWord("nodialog"));
}

TEST(TrimSpaces, RemovesBothEnds) {
  std::string s = " \t a b \r\n";
  TrimSpaces(s);
  EXPECT_EQ(s, "a b");
}

}  // namespace
