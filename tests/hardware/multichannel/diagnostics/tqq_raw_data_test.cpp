// "hardsignal(rawdata=3)" against the controller simulator: the reply and
// the clipboard hold the samples the simulator sent ("array raw": its
// words, percent of full scale = word / 500), every fourth of them in the
// reply of the 1029-pixel array, all of them on the clipboard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/str_utils.h"
#include "platform/clipboard.h"
#include "tests/hardware/multichannel/diagnostics/diag_fixture.h"

namespace {

using TqqRawDataSimTest = zt::TqqDiagSimTest;

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, sep)) out.push_back(item);
  return out;
}

// The clipboard's text with its line ends as line feeds.
std::string ClipboardLines() {
  std::string text = platform::GetClipboardText();
  std::erase(text, '\r');
  return text;
}

// A word as the dump shows it: percent in "%9.5f", its first ten
// characters with the separator.
std::string Shown(const std::string& word, char sep) {
  return StrPrintf("%9.5f%c", std::atoi(word.c_str()) / 500.0, sep).substr(0, 10);
}

TEST_F(TqqRawDataSimTest, TheReplyAndTheClipboardHoldTheSamplesTheSimulatorSent) {
  ASSERT_TRUE(Start()) << sim_->Log();
  const std::string reply = Signal("rawdata=3");
  std::vector<std::string> words = Split(sim_->Control("array raw"), ',');
  const std::size_t values = static_cast<std::size_t>(TqqChannels.total) * TqqChannels.ptsperrev;
  ASSERT_EQ(words.size(), values);
  ASSERT_EQ(reply.rfind("2,0.000000,", 0), 0u) << reply.substr(0, 200);
  std::string expected = "2,0.000000,";
  for (std::size_t i = 0; i < words.size(); i += 4) expected += Shown(words[i], ',');
  expected.pop_back();
  EXPECT_EQ(reply, expected);

  // The clipboard: four header lines, then every value, one per comma;
  // the text is sized from the counts, not from a fixed block.
  platform::ResetClipboard();
  EXPECT_EQ(Signal("rawdata=3, clipdata"), "2,0.000000,");
  words = Split(sim_->Control("array raw"), ',');
  std::string clip = StrPrintf("2\n0.000000\n%d\n%d\n", TqqChannels.total, TqqChannels.ptsperrev);
  for (const std::string& w : words) clip += Shown(w, ',');
  clip.pop_back();
  EXPECT_EQ(ClipboardLines(), clip);
  // One per line: no trailing line feed.
  Signal("rawdata=3, clipdata2");
  words = Split(sim_->Control("array raw"), ',');
  clip = StrPrintf("2\n0.000000\n%d\n%d\n", TqqChannels.total, TqqChannels.ptsperrev);
  for (const std::string& w : words) clip += Shown(w, '\n');
  clip.pop_back();
  EXPECT_EQ(ClipboardLines(), clip);
}

TEST_F(TqqRawDataSimTest, AShortReplyOrALostLinkIsAnErrorNotZeros) {
  ASSERT_TRUE(Start());
  // The simulator answers type 1 with its header alone.
  EXPECT_EQ(Signal("rawdata=1").rfind("Error: ", 0), 0u) << DDE_Return.substr(0, 100);
  sim_->Kill();
  EXPECT_EQ(Signal("rawdata=3").rfind("Error", 0), 0u);
}

}  // namespace
