// Every keyword of the interpreter given numbers at the edges of int and of
// double where it reads counts, sizes and indexes: each answers (an error or
// not) and the program lives on. A count taken as given would allocate
// gigabytes or loop for minutes; a sum or difference of such numbers would
// overflow. The sanitizers of the test build turn each of those into a
// failure here.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/spectral_units.h"
#include "layers/dispersion/dispersion_layers.h"
#include "platform/paths.h"
#include "reports/rtf_window.h"
#include "shell/process_dde.h"
#include "tests/model/test_model_env.h"
#include "tests/support/test_paths.h"

namespace {

const std::string kKeywordNumbersFixtures = zt::SourceDir() + "/tests/layers/dispersion/fixtures/";

class KeywordNumbers : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    ResetInterpreter();
    RtfWindow_ResetAll();
    RegisterDispersionLayers();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = kKeywordNumbersFixtures;
    platform::SetCurrentFolder(home.path());
  }
  void TearDown() override {
    SpectralUnitsReset();  // program-wide: later tests expect the start-up units
    RtfWindow_ResetAll();
    ResetInterpreter();
    platform::ResetCurrentFolderForTests();
    ModelEnvTest::TearDown();
  }
};

// Keywords left out, each for what it is asked to do: wait as long as the
// client says, end the program, or wait for the user.
const std::set<std::string> kLeftOut = {"delay", "doddle", "killzolta", "exit", "input", "msgbox"};

// The numbers, as positional arguments and under the keys commands read.
const char* const kArguments[] = {
    "2147483647",
    "2147483647,2147483647,2147483647",
    "-2147483648,-2147483648,-2147483648",
    "99999999999999999999,-99999999999999999999",
    "100000,100000",
    "1e308,1e308,1e308",
    "-1e308,-1e308",
    "nan,nan,inf",
    "n=2147483647,num=2147483647,rows=100000,cols=100000,row=2147483647,col=-2147483648,"
    "layer=2147483647,index=-2147483648,count=2147483647,points=2147483647,parm=2147483647,"
    "tab=2147483647,width=1e308,left=1e308,off=2147483647,rtf_id=2147483647,model=2147483647",
};

}  // namespace

TEST_F(KeywordNumbers, EveryKeywordAnswersNumbersAtTheEdges) {
  ASSERT_EQ(RunCommandBuffer("modelopen(" + kKeywordNumbersFixtures + "si_sio2.mod)"), "OK");
  std::size_t count = 0;
  const DdeKeyword* table = DdeKeywordTable(&count);
  for (std::size_t k = 0; k < count; ++k) {
    const DdeKeyword& keyword = table[k];
    if (keyword.handler == nullptr || kLeftOut.count(keyword.name) != 0) continue;
    for (const char* arguments : kArguments) {
      const std::string command = std::string(keyword.name) + "(" + arguments + ")";
      SCOPED_TRACE(command);
      EXPECT_FALSE(RunCommandBuffer(command).empty());
    }
  }
}
