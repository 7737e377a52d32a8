// The command interpreter: lines, keywords, flow control and joined replies.
#include "shell/process_dde.h"

#include <gtest/gtest.h>

#include <strings.h>

#include "core/remote_state.h"
#include "core/sys_init_flags.h"
#include "data/data_set.h"
#include "platform/clock.h"
#include "remote/dde_vars.h"

namespace {

class Interpreter : public ::testing::Test {
 protected:
  void SetUp() override {
    remote::ResetRemoteState();
    ResetInterpreter();
    DataSets_ResetForTests();  // the data keywords below find no data
    ResetSysInitFlags();       // and the hardware keywords no initialised hardware
  }
  void TearDown() override {
    platform::SetClock(nullptr);
    ResetInterpreter();
    remote::ResetRemoteState();
  }
  static std::string Run(const std::string& text) { return RunCommandBuffer(text); }
};

struct BufferCase {
  const char* buffer;
  const char* reply;
};

TEST_F(Interpreter, BuffersAndTheirJoinedReplies) {
  const BufferCase cases[] = {
      // Lines that write no reply answer "OK"; replies join with CR LF.
      {"setvars(a=1)\nsetvars(b=2)", "OK\r\nOK"},
      {"message(Hello, World)", "Hello, World"},
      // Parentheses inside the argument text survive; a missing ")" is fine.
      {"message(f(x) = (1))", "f(x) = (1)"},
      {"message(open", "open"},
      // CR LF between lines: the CR goes with the last ")".
      {"message(x)\r\nmessage(y)\r\n", "x\r\ny"},
      // A buffer of labels only.
      {"label(abc)", "Error: Invalid ZOLTA Command, abc"},
      {"   \n\t", "Error: Invalid ZOLTA Command, "},
      // The reply of an unknown keyword shows the argument text, lower case.
      {"frobnicate(Bar)", "Error: Unknown ZOLTA Command, bar"},
      {"frobnicate", "Error: Unknown ZOLTA Command, "},
      // Keywords whose owners are not built yet say so, by the matched entry.
      {"wineffects", "Error: wineffects is not available yet"},
      // Without final fit results the fit's result commands keep "OK".
      {"fitgetlog(file=a.dat)", "OK"},
      {"FITGET", "OK"},
      {"portdump2(x)", "Error:  Hardware is NOT Initialized."},
      {"exptypxyz", "Error: No experimental data"},      // exptype, on no data
      {"expchangetypq", "Error: No experimental data"},  // expchangetype
      // systemstaterestore, compared on 15 characters: no state number.
      {"systemstaterestXX", "Error: Incorrect Parameters!"},
      // Any line that begins with "let" runs "let".
      {"letter(a = 1)", "a = 1"},
      // Comments answer with their mark and the argument text.
      {"; note", "; "},
      {"//(Some Note)", "// some note"},
      {"'(x)", "' x"},
      {"getversion", "3.698"},
      {"getversion(info)", "3.698, zoltaversion=3.698"},
      {"getversion(info=0)", "3.698"},
      // A "%" line keeps the pairs of its reply as variables.
      {"%message(a=1, b=two)\nshowvars", "a=1, b=two\r\na=1, b=two, "},
      {"setvars(x=5)\nmessage(x is {x}, twice {x*2})", "OK\r\nx is 5, twice 10"},
  };
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(c.buffer);
    EXPECT_EQ(Run(c.buffer), c.reply);
    EXPECT_EQ(DDE_mode.load(), 0);
  }
}

TEST_F(Interpreter, VariablesLiveForOneBuffer) {
  EXPECT_EQ(Run("setvars(a=1)\nshowvars"), "OK\r\na=1, ");
  EXPECT_EQ(Run("showvars"), "No Vars Defined");
}

TEST_F(Interpreter, IfElseEndIf) {
  const BufferCase cases[] = {
      {"#if(1=2)\nmessage(a)\n#Else\nmessage(b)\n#EndIf\nmessage(c)", "#If(1=2) is FALSE\r\nb\r\nc"},
      {"#if(1=1)\nmessage(a)\n#Else\nmessage(b)\n#EndIf\nmessage(c)", "#If(1=1) is TRUE\r\na\r\nc"},
      {"#IF(2>1)\nmessage(a)\n#EndIf", "#If(2>1) is TRUE\r\na"},
      {"#if(1=2)\nmessage(a)\n#EndIf\nmessage(c)", "#If(1=2) is FALSE\r\nc"},
      // Without an operator: an error, and the next lines run as if it held.
      {"#if(1 2)\nmessage(a)\n#EndIf", "Error: Invalid operator in 'If' statement\r\na"},
      // The FALSE branch looks for "#Else"/"#EndIf" in exactly that spelling.
      {"#if(1=2)\nmessage(a)\n#endif\nmessage(c)",
       "Error: #If statement without matching #EndIf\r\na\r\nc"},
      {"#if(1=2)", "Error: #If statement without matching #EndIf"},
      {"#else\nmessage(a)", "Error: #Else statement without matching #EndIf\r\na"},
  };
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(c.buffer);
    EXPECT_EQ(Run(c.buffer), c.reply);
  }
}

TEST_F(Interpreter, GotoAndLabelsMakeLoops) {
  EXPECT_EQ(Run("let(i=0)\n"
                "Label(top)\n"
                "let(i={i+1})\n"
                "#if({i}<3)\n"
                "goto(top)\n"
                "#EndIf\n"
                "message(done at {i})"),
            "i = 0\r\ni = 1\r\n#If(1<3) is TRUE\r\nGoto: top\r\n"
            "i = 2\r\n#If(2<3) is TRUE\r\nGoto: top\r\n"
            "i = 3\r\n#If(3<3) is FALSE\r\ndone at 3");
  // A jump finds "Label(" with the name in lower case only.
  EXPECT_EQ(Run("GOTO(Skip)\nmessage(not run)\nLabel(skip)\nmessage(done)"), "Goto: skip\r\ndone");
  EXPECT_EQ(Run("goto(skip)\nlabel(skip)\nmessage(run)"), "Error: Label(skip) not found\r\nrun");
  EXPECT_EQ(Run("goto(x)\nLabel(X)"), "Error: Label(x) not found");
}

TEST_F(Interpreter, DelayWaitsOnTheProgramClock) {
  platform::FakeClock clock(133000000000000000ULL);
  platform::SetClock(&clock);
  const std::uint64_t before = clock.FileTimeNow();
  EXPECT_EQ(Run("delay(5000)\ndoddle(250)"), "OK\r\nOK");
  EXPECT_GE(clock.FileTimeNow() - before, 5250ULL * 10000);
}

TEST_F(Interpreter, ExitNeedsTheMainWindowAndLeavesRemoteModeRaised) {
  EXPECT_EQ(Run("exit"), "Error: exit is not available yet");
  EXPECT_EQ(DDE_mode.load(), 0);
  static int closes;
  closes = 0;  // a repeated run starts again from none
  SetDdeExitHandler([] { ++closes; });
  EXPECT_EQ(Run("exit\nmessage(after)"), "OK\r\nafter");
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(DDE_mode.load(), 1);  // the close asks no questions
}

TEST_F(Interpreter, NoKeywordIsHiddenByAnEarlierOne) {
  std::size_t n = 0;
  const DdeKeyword* table = DdeKeywordTable(&n);
  ASSERT_EQ(n, 261u);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      EXPECT_NE(strncasecmp(table[j].name, table[i].name, table[i].compare_length), 0)
          << table[i].name << " hides " << table[j].name;
    }
  }
  // Every keyword whose owner is not built yet reaches its own entry.
  for (std::size_t i = 0; i < n; ++i) {
    if (table[i].handler != nullptr) continue;
    EXPECT_EQ(Run(table[i].name), std::string("Error: ") + table[i].name + " is not available yet");
  }
}

TEST_F(Interpreter, TheLockRefusesASecondBufferWithoutWaiting) {
  ASSERT_TRUE(TryLockInterpreter());
  EXPECT_TRUE(InterpreterBusy());
  EXPECT_FALSE(TryLockInterpreter());  // also from the same thread
  UnlockInterpreter();
  EXPECT_FALSE(InterpreterBusy());
}

}  // namespace

TEST_F(Interpreter, ALoopThatFillsTheReplyIsStoppedAtTheReplyRoom) {
  const std::string reply = Run("Label(top)\nmessage(0123456789)\ngoto(top)");
  EXPECT_LT(reply.size(), 40000u);
  EXPECT_GT(reply.size(), 39000u);
  const std::string tail = "Error: Reply longer than 40000 bytes, command buffer stopped";
  ASSERT_GE(reply.size(), tail.size());
  EXPECT_EQ(reply.substr(reply.size() - tail.size()), tail);
  EXPECT_EQ(DDE_mode.load(), 0);
  EXPECT_EQ(Run("getversion"), "3.698");  // the interpreter is free again
}
