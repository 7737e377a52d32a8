// The data-type change of the selected points.
#include <gtest/gtest.h>

#include "data/data_type_change.h"
#include "tests/data/data_services_env.h"

namespace {

using zt::AddPoint;
using zt::MakePoint;

class TypeChangeTest : public zt::DataServicesTest {
 protected:
  void SetUp() override {
    zt::DataServicesTest::SetUp();
    DataSet& s = ExpData[0];
    AddPoint(s, MakePoint(DataTypeCode("E"), 5000, 70, 1, 1, 1, 1));
    AddPoint(s, MakePoint(DataTypeCode("Aps"), 5000, 70, 1, 1, 1, 1));
    AddPoint(s, MakePoint(DataTypeCode("E"), 6000, 70, 1, 1, 1, 1));
    // Points 0 and 1 are selected and hold different types. Point 2 is deselected and is the
    // control: its type must stay E through a change.
    s.points[2].selected = 0;
  }
  std::vector<std::string> Types() const {
    std::vector<std::string> out;
    for (int i = 0; i < ExpData[0].numPoints; ++i)
      out.push_back(DataTypeName(ExpData[0].points[i].type));
    return out;
  }
};

TEST_F(TypeChangeTest, RemoteTypeCodes) {
  struct Case {
    const char* args;
    std::vector<std::string> types;
    bool error;
  } cases[] = {
      {"1", {"Eb", "Eb", "E"}, false},
      {"abc", {"E", "E", "E"}, false},  // not a number: type 0
      {"200", {"E", "Aps", "E"}, true},
      {"-3", {"E", "Aps", "E"}, true},
  };
  // A successful case overwrites the types of the two selected points, so both are put back first.
  // The rows for 200 and -3 then show that a refused code leaves E and Aps as they were.
  for (const Case& c : cases) {
    ExpData[0].points[0].type = DataTypeCode("E");
    ExpData[0].points[1].type = DataTypeCode("Aps");
    Remote(c.args, [] { DDE_ExpType(); });
    EXPECT_EQ(Types(), c.types) << c.args;
    EXPECT_EQ(DDE_Return.rfind("Error: ", 0) == 0, c.error) << c.args << ": " << DDE_Return;
  }
  // The first row relies on code 1 being named Eb.
  ASSERT_EQ(DataTypeName(1), std::string("Eb"));
}

TEST_F(TypeChangeTest, RemoteChangeOfAnEmptySetIsAnError) {
  ExpData[0].numPoints = 0;
  Remote("1", [] { DDE_ExpChangeType(); });
  EXPECT_EQ(DDE_Return, "Error: No experimental data");
}

// -2 moves each selected type to its own backside type, E to Eb and Aps to Apsb, and -1 takes them
// back. The second call starts from the result of the first, so their order matters.
TEST_F(TypeChangeTest, BacksideMapChangesOnlySelectedPoints) {
  EXPECT_EQ(ChangeTypeApply(-2), 1);
  EXPECT_EQ(Types(), (std::vector<std::string>{"Eb", "Apsb", "E"}));
  EXPECT_EQ(ChangeTypeApply(-1), 1);
  EXPECT_EQ(Types(), (std::vector<std::string>{"E", "Aps", "E"}));
}

TEST_F(TypeChangeTest, SeveralTypesToOneAsksFirst) {
  // The box responder reads answer when a box opens, so it can be changed between the calls.
  // Refusal returns 0 and converts nothing.
  answer = IDNO;
  EXPECT_EQ(ChangeTypeApply(DataTypeCode("E")), 0);
  EXPECT_TRUE(SawBox("Do you wish to continue with conversion of multiple types"));
  EXPECT_EQ(Types(), (std::vector<std::string>{"E", "Aps", "E"}));
  answer = IDYES;
  EXPECT_EQ(ChangeTypeApply(DataTypeCode("E")), 1);
  EXPECT_EQ(Types(), (std::vector<std::string>{"E", "E", "E"}));
}

}  // namespace
