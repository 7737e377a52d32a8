// Style schemes: value rules, reference chains and their guard, menus, and
// the scheme set's entries after construction.
#include <gtest/gtest.h>

#include "graphs/static/label.h"
#include "static_graph_env.h"

namespace zt {
namespace {

using namespace platform;

// Checks how style schemes turn an index into a colour, dash, border or size. Update() takes the
// index, replaces -1 by the default kind, follows an index just above -10000 to an entry of the
// document's scheme set, and returns the value. Elements reach that set through their owner, so
// the tests call SetOwner before they update a reference. Expected colours are packed here with
// red in the lowest byte under a top byte of 2: (190, 20, 20) gives 0x021414BE.
constexpr std::uint32_t SchemesPalette(unsigned r, unsigned g, unsigned b) {
  return 0x02000000u | r | (g << 8) | (b << 16);
}

class SchemesTest : public StaticGraphTest {};

TEST_F(SchemesTest, ColourKindsGiveTheirValuesAndNames) {
  struct Case {
    std::int32_t index, def;
    std::uint32_t expected;
    const char* name;  // of the resolved kind
  };
  const std::uint32_t pick = SchemesPalette(1, 2, 3), base = SchemesPalette(4, 5, 6);
  const Case cases[] = {
      {-1, 2, SchemesPalette(0, 0, 0), "Black"},  // the default
      {0, -1, pick, "Custom"},                    // the pick colour
      {17, -1, base, "Default"},                  // outside the list: the base colour
      {5, -1, SchemesPalette(190, 20, 20), "Red, Dk."},
      {16, -1, SchemesPalette(220, 140, 220), "Magenta, Lt."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    ColorScheme s;
    s.index = c.index;
    s.def = c.def;
    s.pick = pick;
    s.base = base;
    // The null object leaves no table to look in, so these kinds have to resolve from the scheme's
    // own fields.
    EXPECT_EQ(s.Update(static_cast<StaticGraphObject*>(nullptr)), c.expected);
    // The name is that of the kind arrived at, not of the index: -1 with default 2 gives "Black".
    EXPECT_STREQ(ColorScheme::KindName(s.resolved), c.name);
  }
}

TEST_F(SchemesTest, ATableReferenceFollowsTheEntryAndItsDefault) {
  TestDocument doc;
  StaticGraphElement e;
  e.SetOwner(&doc);
  // A reference, not a copy: the changes below have to reach the document's own table.
  ColorScheme& entry5 = doc.set.colors[5];
  entry5.index = 9;
  // -10000 + n stands for entry n, here entry 5, which itself holds colour kind 9.
  e.text_color.index = -10000 + 5;
  EXPECT_EQ(e.text_color.Update(), SchemesPalette(20, 20, 170));
  entry5.index = -1;
  entry5.def = 10;
  EXPECT_EQ(e.text_color.Update(), SchemesPalette(140, 140, 255));
  EXPECT_EQ(entry5.index, 10);  // the followed entry took its default
}

TEST_F(SchemesTest, ACircularChainEndsAfterFiftyStepsWithOneMessage) {
  TestDocument doc;
  StaticGraphElement e;
  e.SetOwner(&doc);
  // Entry 1 points to entry 2 (-9998) and entry 2 back to entry 1 (-9999). The defaults are set
  // alike, so they offer no way out of the loop either.
  doc.set.colors[1].index = doc.set.colors[1].def = -9998;
  doc.set.colors[2].index = doc.set.colors[2].def = -9999;
  e.text_color.index = -9999;
  e.text_color.pick = SchemesPalette(7, 8, 9);
  EXPECT_EQ(e.text_color.Update(), SchemesPalette(7, 8, 9));  // kind 0: its pick colour
  EXPECT_EQ(e.text_color.index, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Circular color reference scheme detected.");
  EXPECT_EQ(boxes[0].title, "Scheme Message");
  // The mask 0xF0 keeps the icon bits of the message box flags and drops the button bits.
  EXPECT_EQ(boxes[0].flags & 0xF0, kMbIconError);
}

TEST_F(SchemesTest, DashKindsAndTheWrittenPickEntries) {
  DashScheme d;
  EXPECT_EQ(d.SetChoice(6, 6), (DashScheme::Pattern{550, 100}));
  EXPECT_EQ(d.SetChoice(2, 2), DashScheme::Pattern{});
  EXPECT_EQ(d.SetChoice(1, 1), (DashScheme::Pattern{-1}));
  // The zero ends the pattern: it is written as pick2, and the 7 after it is not written.
  d.pick = {200, 50, 0, 7};
  std::string out;
  d.FileRW(0, nullptr, out);
  EXPECT_NE(out.find("pick0=200, pick1=50, pick2=0, base0=0, "), std::string::npos) << out;
  EXPECT_EQ(out.find("pick3="), std::string::npos) << out;
  DashScheme back;
  // Nines in all eight places, so that an entry not cleared by reading the shorter pattern would
  // show.
  back.pick = {9, 9, 9, 9, 9, 9, 9, 9};
  back.FileRW(1, nullptr, out);
  EXPECT_EQ(back.pick, (DashScheme::Pattern{200, 50}));
}

TEST_F(SchemesTest, BorderStylesSetTheirFlags) {
  struct Case {
    std::int32_t index;
    int outline, fill;
    const char* name;
  };
  // For 0 to 3 the lowest bit is the outline and the next one the fill. 7 is outside the list and
  // sets neither, though both bits are set in it.
  const Case cases[] = {{0, 0, 0, "None"},
                        {1, 1, 0, "Outline Only"},
                        {2, 0, 1, "Fill Only"},
                        {3, 1, 1, "Outline+Fill"},
                        {7, 0, 0, "Default"}};
  for (const Case& c : cases) {
    BorderStyleScheme b;
    b.index = c.index;
    // The result is left in the members outline and fill, so they mean something only after this
    // call.
    b.Update(nullptr);
    EXPECT_EQ(b.outline, c.outline) << c.index;
    EXPECT_EQ(b.fill, c.fill) << c.index;
    EXPECT_STREQ(BorderStyleScheme::KindName(b.resolved), c.name);
  }
}

TEST_F(SchemesTest, SizesFollowTheirKindsAndClamps) {
  struct Case {
    bool weight;
    std::int32_t index, def;
    double pickabs;
    double expected;  // units (0.01 mm)
  };
  const Case cases[] = {
      {true, 26, -1, 1, 100},       // 1 mm
      {true, 21, -1, 1, 1},         // a hairline is one unit
      {true, 10, 26, 1, 200},       // 200 % of the default's 1 mm
      {true, 20, -1, 5000, 1000},   // custom, clamped to 10 mm
      {false, 20, -1, 20, 50},      // lengths are clamped to 0.5 mm ...
      {false, 20, -1, 9000, 5000},  // ... and 50 mm
      {false, 40, -1, 1, 3000},     // 30 mm
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.weight << " " << c.index);
    LineWeightScheme w;
    LineLengthScheme l;
    // The cast gives both branches the common base type, so s refers to w or l itself and the
    // virtual or inherited behaviour of the real kind is tested.
    SizeSchemeBase& s = c.weight ? static_cast<SizeSchemeBase&>(w) : l;
    s.index = c.index;
    s.def = c.def;
    s.pickabs = c.pickabs;
    EXPECT_EQ(s.Update(nullptr), c.expected);
  }
}

TEST_F(SchemesTest, APercentageOfAPercentageDefaultTakesTheBaseField) {
  LineWeightScheme w;
  w.index = 10;  // 200 %
  w.def = 3;     // 50 %: no absolute size of its own
  // The default's 50 % is not multiplied in; the base stands in for the missing absolute size, so
  // 200 % of 40 gives 80.
  w.base = 40;
  EXPECT_EQ(w.Update(nullptr), 80);
}

TEST_F(SchemesTest, AWeightFollowsItsTableEntryInTheScheme) {
  TestDocument doc;
  StaticGraphElement e;
  e.SetOwner(&doc);
  e.weight.index = -9995;  // the notes' width, wnote 24: 0.5 mm
  EXPECT_EQ(e.weight.Update(), 50);
  // TableEntry gives the address of the entry in the set itself: -9995 is entry 5.
  EXPECT_EQ(e.weight.TableEntry(&doc.set), &doc.set.weights[5]);
}

TEST_F(SchemesTest, TheWeightMenuShowsTheDefaultAndChecksTheKind) {
  LineWeightScheme w;
  w.def = 24;
  HMENU menu = CreatePopupMenu();
  // Command ids are the first argument plus the kind: 5024 for kind 24, and 4999 for the default
  // entry, whose kind is -1.
  EXPECT_EQ(w.BuildMenu(5000, menu), 24);
  EXPECT_EQ(GetMenuString(menu, 4999, MF_BYCOMMAND), "Default [0.50 mm]");
  EXPECT_EQ(GetMenuString(menu, 5020, MF_BYCOMMAND), "Custom [0.01 mm] >>");
  EXPECT_EQ(GetMenuString(menu, 5001, MF_BYCOMMAND), "Custom [100.0% default] >>");
  EXPECT_EQ(GetMenuString(menu, 5021, MF_BYCOMMAND), "Hairline");
  EXPECT_TRUE(GetMenuState(menu, 5024, MF_BYCOMMAND) & MF_CHECKED);
  // The default is in force, yet the mark sits on the kind it leads to and not on the default
  // entry.
  EXPECT_FALSE(GetMenuState(menu, 4999, MF_BYCOMMAND) & MF_CHECKED);
  DestroyMenu(menu);
}

TEST_F(SchemesTest, TheColourMenuListsTheNamedColoursInItsOrder) {
  ColorScheme c;
  c.def = 5;
  c.index = -1;
  HMENU menu = CreatePopupMenu();
  EXPECT_EQ(c.BuildMenu(6000, menu), 5);
  const auto items = GetMenuItems(menu);
  // Default, custom and the sixteen named colours, kinds 1 to 16. Positions are checked apart from
  // ids because the order differs from the kinds: White stands at 17, which is no kind.
  ASSERT_EQ(items.size(), 18u);
  EXPECT_EQ(GetMenuString(menu, 5999, MF_BYCOMMAND), "Default [Red, Dk.]");
  EXPECT_EQ(GetMenuString(menu, 0, MF_BYPOSITION), "Default [Red, Dk.]");
  EXPECT_EQ(GetMenuString(menu, 1, MF_BYPOSITION), "Custom >>>");
  EXPECT_EQ(GetMenuString(menu, 2, MF_BYPOSITION), "Black");
  EXPECT_EQ(GetMenuString(menu, 17, MF_BYPOSITION), "White");
  EXPECT_TRUE(GetMenuState(menu, 6005, MF_BYCOMMAND) & MF_CHECKED);
  DestroyMenu(menu);
}

// The scheme set's entries after construction, through the kinds that
// follow them.
TEST_F(SchemesTest, TitlesAreBlackOnWhiteAndTheAxisLinesThin) {
  TestDocument doc;
  StaticGraphTitle title;
  title.SetOwner(&doc);
  EXPECT_EQ(title.text_color.Update(), SchemesPalette(0, 0, 0));
  EXPECT_EQ(title.background.Update(), SchemesPalette(255, 255, 255));
  EXPECT_EQ(title.outline_color.Update(), SchemesPalette(0, 0, 0));
  EXPECT_EQ(doc.set.weights[9].Update(), 10);   // -9991 axis line: 0.1 mm
  EXPECT_EQ(doc.set.weights[10].Update(), 25);  // -9990: wtick, 0.25 mm
  EXPECT_EQ(doc.set.name, "Black on White");
}

TEST_F(SchemesTest, AGreyBackgroundCodeGreysEveryBackgroundFollowingIt) {
  TestDocument doc;
  doc.set.cbkgd = 4;
  // Carries the background code into the table entries; the elements read them later, when they
  // are updated.
  doc.set.ApplyEntries();
  StaticGraphTitle title;
  StaticGraphPlotBox plot;
  title.SetOwner(&doc);
  plot.SetOwner(&doc);
  EXPECT_EQ(title.background.Update(), SchemesPalette(210, 210, 210));
  EXPECT_EQ(plot.background.Update(), SchemesPalette(210, 210, 210));
}

TEST_F(SchemesTest, ANoteOnAPlotBoxFillsAndTakesTheNotesWidth) {
  TestDocument doc;
  StaticGraphPlotBox plot;
  plot.SetOwner(&doc);
  StaticGraphNote note;
  note.SetOwner(&plot);
  // The flags are read from the border's fields below, so it has to be updated first.
  note.border.Update();
  EXPECT_EQ(note.border.fill, 1);
  EXPECT_EQ(note.border.outline, 0);
  EXPECT_EQ(note.weight.Update(), 50);
  // Its colours are the plot box's, and follow them.
  EXPECT_EQ(note.background.Update(), plot.background.Update());
  // Changed after the note was attached: the note looks its colour up again at each Update() and
  // needs no second SetOwner.
  plot.background.index = 10;
  EXPECT_EQ(note.background.Update(), SchemesPalette(140, 140, 255));
}

}  // namespace
}  // namespace zt
