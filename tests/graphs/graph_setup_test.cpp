// Graph setup files: the round trip of all six sections over the remote
// commands, the cases of single sections and single keys, the save and
// apply dialogs, and files that are damaged or hostile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>

#include "core/spectral_units.h"
#include "data/data_file.h"
#include "graph_test_env.h"
#include "graphs/graph_derivative.h"
#include "graphs/graph_setup.h"
#include "model/filedlg.h"
#include "platform/file_dialog.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "shell/process_dde.h"
#include "tests/support/test_paths.h"
#include "tests/support/ui_script.h"

namespace zt {
namespace {

// Setup files touch state shared by the whole process: the interpreter, the current folder, the
// profile cache, the file dialog and the derivative settings. The fixture resets these around each
// test so that none inherits the look of another.
class GraphSetupTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    ResetInterpreter();
    platform::ResetCurrentFolderForTests();
    // Drops cached INI contents, so that reads go to the files on disk.
    platform::ProfileFlushCache();
    FileDlg_ResetForTests();
  }
  void TearDown() override {
    // The dialog test installs a responder that refers to a local variable of its own, so it must
    // be gone before another test opens a file dialog.
    platform::SetFileDialogResponder(nullptr);
    platform::ResetCurrentFolderForTests();
    FileDlg_ResetForTests();
    ResetInterpreter();
    // The derivative settings are plain globals that FirstLook and the setup files change, so they
    // are put back by hand.
    derivorder = 1;
    derivpts = 5;
    derivpolydegree = 2;
    GraphTest::TearDown();
  }
  // Applies a file of the given text (line ends as written) with all
  // sections.
  void Apply(const std::string& text) {
    const std::string path = home_.file("case.wgs");
    WriteFileBytes(path, text);
    // The cases write to one file name again and again; without the flush a later case could be
    // given the cached text of an earlier one.
    platform::ProfileFlushCache();
    // LoadGraphSetup takes no path but reads the name from the view, so the name must be in place
    // before the call. A path too long for the field is cut, not written past its end.
    std::snprintf(GraphViewLive->SetupFileName, sizeof GraphViewLive->SetupFileName, "%s",
                  path.c_str());
    // One flag for each of the six sections; all are on, so what a case leaves out is absent from
    // the file itself.
    const int all[6] = {1, 1, 1, 1, 1, 1};
    LoadGraphSetup(all);
  }
  // Expects text with bare line feeds; a line end that already had its carriage return would get a
  // second one.
  static std::string Crlf(const std::string& lf) {
    std::string out;
    for (char c : lf) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  }
};

// Everything the file holds, as one text to compare.
std::string Look() {
  // The state is compared as text, so a failed comparison prints both looks and shows which field
  // moved. A setting missing from this text can be lost in the round trip unnoticed.
  const GraphView& v = *GraphViewLive;
  // Numbers printed with %g keep six significant digits, so smaller differences do not show.
  char buf[2000];
  std::snprintf(
      buf, sizeof buf,
      "class %d type %d style %d opt %d dbl %d ang %d traj %d xy %d deriv %d %d %d %d elev %g rev "
      "%d %d %d "
      "color %d x %g %g %d %s y1 %g %g %d %s y2 %g %g %d %s log %d %d auto %d %d %d grid %d %d "
      "ticks %d %d %d "
      "tl %g %g %g sizes %g %g %g %g legend %d %d %g %g %g weight %d skip %d units %d %d %d",
      GraphSel.graphClass, GraphSel.quantity, GraphSel.style, GraphSel.optConstKind,
      GraphSel.dblyaxis, GraphSel.byangle, GraphSel.trajplot, GraphSel.exchangexy,
      GraphSel.derivplot, derivorder, derivpts, derivpolydegree, GraphSel.elevation3d,
      GraphSel.revx, GraphSel.revy1, GraphSel.revy2, GraphSel.color3d, v.XMin, v.XMax, v.XDivisions,
      v.XPrecision, v.Y1Min, v.Y1Max, v.Y1Divisions, v.Y1Precision, v.Y2Min, v.Y2Max, v.Y2Divisions,
      v.Y2Precision, v.LogScaleX, v.LogScaleY, v.AutoScaleX, v.AutoScaleY1, v.AutoScaleY2,
      v.ShowGridX, v.ShowGridY, v.ShowTicksX, v.ShowTicksY1, v.ShowTicksY2, v.XTickLabelSize,
      v.Y1TickLabelSize, v.Y2TickLabelSize, v.TitleSize, v.XTitleSize, v.Y1TitleSize, v.Y2TitleSize,
      GraphSel.blackLegends, GraphGeom.legendHidden, v.LegendSize, GraphGeom.legendPos[0],
      GraphGeom.legendPos[1], v.LineWeight, v.LineSkipPts, SpectralUnit, ThicknessUnit,
      OptConstForm);
  std::string out = buf;
  // The titles are reached through pointers, which this call brings up to date before they are
  // read.
  GraphTitlePointers();
  out += std::string(" titles ") + GraphMainTitle.load() + "|" + GraphXTitle.load() + "|" +
         Y1Label + "|" + GraphY2Title.load();
  // Twelve entries cover the round trip's graph, which has six curves on each of two y axes.
  for (int e = 0; e < 12; ++e)
    out += " [" + std::to_string(GraphLegends.flags[e]) + " " +
           std::to_string(GraphLegends.symbol[e]) + " " + std::to_string(GraphLegends.color[e]) +
           " " + GraphLegends.text[e] + "]";
  return out;
}

// One look, then another in every section.
void FirstLook() {
  // Each setting given here differs from the one in SecondLook, so a value that the file fails to
  // bring back shows up in the comparison.
  GraphSetData(kGraphExpOnly, 1);
  GraphSetType(kGraphQuantityDelta, 1);
  GraphSel.dblyaxis = 1;
  GraphSel.byangle = 1;
  GraphSel.derivplot = 1;
  derivorder = 2;
  derivpts = 7;
  derivpolydegree = 3;
  GraphSel.elevation3d = 40;
  GraphSel.revx = 1;
  GraphSel.color3d = 1;
  GraphView& v = *GraphViewLive;
  // With automatic scaling on, the painting that follows would replace the fixed limits set below
  // by those of the data.
  v.AutoScaleX = v.AutoScaleY1 = 0;
  v.XMin = 3000;
  v.XMax = 8000;
  v.XDivisions = 5;
  v.Y1Min = 10;
  v.Y1Max = 50;
  std::strcpy(v.XPrecision, "%.0f");
  std::strcpy(v.Y1Precision, "%.2e");
  v.ShowGridX = 1;
  v.XTickLabelSize = 120;
  v.TitleSize = 150;
  v.LegendSize = 90;
  v.LineWeight = 3;
  v.LineSkipPts = 2;
  GraphSel.blackLegends = 1;
  GraphGeom.legendPos[0] = 7000;
  GraphGeom.legendPos[1] = 1500;
  SpectralUnit = 1;
  ThicknessUnit = 2;
  OptConstForm = 0;
}

// Overwrites the first look before the file is applied. It must change something in each section,
// or a section that is never read back would pass.
void SecondLook() {
  GraphSetData(kGraphGenAndExp, 1);
  GraphSetType(kGraphQuantityPsi, 1);
  GraphSel.dblyaxis = GraphSel.byangle = GraphSel.derivplot = GraphSel.revx = GraphSel.color3d = 0;
  derivorder = 1;
  derivpts = 5;
  derivpolydegree = 2;
  GraphSel.elevation3d = 30;
  GraphView_ResetScaling(GraphViewLive, 0);
  GraphViewLive->LineWeight = 1;
  GraphViewLive->LineSkipPts = 0;
  GraphSel.blackLegends = 0;
  GraphGeom.legendPos[0] = 100;
  GraphGeom.legendPos[1] = 100;
  // The legend entries are overwritten too; otherwise texts left over from the painting would look
  // like texts read from the file.
  for (int e = 0; e < 12; ++e) {
    std::strcpy(GraphLegends.text[e], "other");
    GraphLegends.color[e] = 7;
    GraphLegends.symbol[e] = 1;
  }
  // Copies into the buffer the pointer leads to; the pointer itself stays as it is.
  std::strcpy(GraphMainTitle.load(), "Other title");
  SpectralUnit = 0;
  ThicknessUnit = 0;
  OptConstForm = 1;
}

TEST_F(GraphSetupTest, AllSixSectionsRoundTripOverTheRemoteCommands) {
  LoadThreeAngles();
  FirstLook();
  ASSERT_EQ(GraphPaint(dc_), 1);  // the legends of the drawn curves: by angle, one per wavelength
  // Against the angle there is one curve for each of the six wavelengths. The second axis doubles
  // them, so its legends start at entry 6 and the total is 12.
  ASSERT_EQ(GraphCurves.secondAxisLegendBase, 6);
  ASSERT_EQ(GraphCurves.legendCount, 12);
  // Brackets and a percent sign have a meaning in section headers and format strings; in a title
  // they must come back as plain characters.
  std::strcpy(GraphMainTitle.load(), "My [title] 100%");
  GraphLegends.symbol[1] = -3;
  GraphLegends.flags[1] = 2;
  // Taken after the painting, which fills in the legends, and after the edits to entry 1, so that
  // it describes what is saved.
  const std::string before = Look();
  const std::string path = home_.file("a.wgs");
  // The flags command selects the sections for the save that follows in the same buffer. Each
  // command answers with its own OK.
  EXPECT_EQ(RunCommandBuffer(
                "graphsetupflags(defaults=1, classtype=1, style=1, titles=1, scaling=1, legend=1)\n"
                "graphsetupsave(" +
                path + ")"),
            "OK\r\nOK");
  SecondLook();
  // Guards the test itself: if both looks were equal, the comparison after the apply would prove
  // nothing.
  ASSERT_NE(Look(), before);
  EXPECT_EQ(RunCommandBuffer("graphsetupapply(" + path + ")"), "OK");
  EXPECT_EQ(Look(), before);
  EXPECT_EQ(GraphViewLive->XRangeSet, 1);  // fixed ranges stay fixed
  EXPECT_STREQ(GraphViewLive->SetupFileName, path.c_str());

  const std::string text = ReadFileBytes(path);
  EXPECT_NE(text.find("[Legend]\r\n"), std::string::npos);
  // The low byte holds the symbol, -3 + 256 = 253, and flags 2 add 256, which makes 509.
  EXPECT_NE(text.find("legend1a=509 "), std::string::npos);  // symbol -3, flags 2
  // The three numbers are the count of legends for an axis, the first entry of the a lines and the
  // first entry of the b lines.
  EXPECT_NE(text.find("legendnum=6 0 6\r\n"), std::string::npos);
  // The b lines are numbered from 0 again, so this one is entry 6 + 5 = 11, the last.
  EXPECT_NE(text.find("legend5b="), std::string::npos);
  // a reader of INI files without interpolation sees the six sections
  const std::string script =
      "import configparser,sys\nc=configparser.ConfigParser(interpolation=None)\n"
      "c.read(sys.argv[1], encoding='latin-1')\nprint(','.join(c.sections()))\n";
  WriteFileBytes(home_.file("read.py"), script);
  // Needs python3 on the search path. Its error output is joined to the normal output, so a
  // failure to parse appears in the text compared below.
  std::FILE* p =
      ::popen(("python3 '" + home_.file("read.py") + "' '" + path + "' 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  // The buffer is zeroed and one byte is held back from the read; the comparison uses the length
  // actually read.
  char out[400] = {};
  const std::size_t n = std::fread(out, 1, sizeof out - 1, p);
  ::pclose(p);
  EXPECT_EQ(std::string(out, n), "Defaults,ClassType,Style,Titles,Scaling,Legend\n");
}

TEST_F(GraphSetupTest, TheCasesOfSingleSectionsAndKeys) {
  struct Case {
    const char* name;
    const char* file;  // line feeds; applied with LF and with CR LF
    // Runs after the file has been applied to a freshly initialised graph, so it may compare with
    // the defaults.
    std::function<void()> check;
  };
  const Case cases[] = {
      {"a file of Scaling only changes nothing but the scaling",
       "[Scaling]\nxrange=1 2 3\nxprecision=%.4f\nautoscale=0 1 1\n",
       [] {
         // The line xrange=1 2 3 gives the minimum, the maximum and the number of divisions, in
         // that order.
         EXPECT_EQ(GraphViewLive->XMin, 1);
         EXPECT_EQ(GraphViewLive->XMax, 2);
         EXPECT_EQ(GraphViewLive->XDivisions, 3);
         EXPECT_STREQ(GraphViewLive->XPrecision, "%.4f");
         EXPECT_EQ(GraphViewLive->XRangeSet, 1);
       }},
      {"OptConstType 2 sets the kind",
       "[ClassType]\nclass=current_layer (opt. const.)\nOptConstType=2\n",
       [] {
         EXPECT_EQ(GraphSel.graphClass, kGraphCurrentLayer);
         EXPECT_EQ(GraphSel.optConstKind, 2);
       }},
      {"an OptConstType beyond the kinds changes nothing",
       "[ClassType]\nclass=current_layer (opt. const.)\nOptConstType=9\n",
       [] { EXPECT_EQ(GraphSel.optConstKind, 0); }},
      {"an unknown class or type changes nothing", "[ClassType]\nclass=everything\ntype=colour\n",
       [] {
         // These are the values after initialisation; an unknown name must leave them standing and
         // not select some other class or type.
         EXPECT_EQ(GraphSel.graphClass, kGraphGenAndExp);
         EXPECT_EQ(GraphSel.quantity, kGraphQuantityPsi);
       }},
      {"names compare without regard to case",
       "[CLASSTYPE]\nCLASS=Difference Between Gen. And Exp.\nType=DELTA\n",
       [] {
         EXPECT_EQ(GraphSel.graphClass, kGraphDifference);
         EXPECT_EQ(GraphSel.quantity, kGraphQuantityDelta);
       }},
      {"line weight 0 reads as 1", "[Legend]\nlineweight=0\n",
       [] { EXPECT_EQ(GraphViewLive->LineWeight, 1); }},
      {"line weight 12 reads as 10", "[Legend]\nlineweight=12\n",
       [] { EXPECT_EQ(GraphViewLive->LineWeight, 10); }},
      {"symbol -3 with flags 2 from 509", "[Legend]\nlegendnum=1 4 0\nlegend0a=509 -2 >Film\n",
       [] {
         // 509 is 256 + 253: the 256 gives flags 2, and 253 read as a signed byte is -3. The start
         // number 4 in legendnum sends legend0a to entry 4.
         EXPECT_EQ(GraphLegends.symbol[4], -3);
         EXPECT_EQ(GraphLegends.flags[4], 2);
         // The colour is kept as an unsigned byte, so -2 becomes 256 - 2 = 254.
         EXPECT_EQ(GraphLegends.color[4], 254);
         EXPECT_STREQ(GraphLegends.text[4], "Film");
         EXPECT_STREQ(GraphLegends.text[0], "");
       }},
      {"a legend count of 0 reads no legend line",
       "[Legend]\nlegendnum=0 0 0\nlegend0a=5 5 >Nothing\n",
       [] { EXPECT_STREQ(GraphLegends.text[0], ""); }},
      {"legend starts beyond the tables read nothing there",
       "[Legend]\nlegendnum=3 198 -5\nlegend0a=1 1 >A\nlegend1a=1 1 >B\nlegend2a=1 1 "
       ">C\nlegend0b=1 1 >D\n"
       "legend2b=1 1 >E\n",
       [] {
         // From start 198 the a lines reach entries 198 and 199, and C would fall on 200, past the
         // end. The b lines start at -5, so D and E would land on -5 and -3 and are dropped as
         // well.
         EXPECT_STREQ(GraphLegends.text[198], "A");
         EXPECT_STREQ(GraphLegends.text[199], "B");
         EXPECT_STREQ(GraphLegends.text[0], "");
       }},
      {"unsafe tick formats keep the old ones",
       "[Scaling]\nxprecision=%s%n\ny1precision=%.3e\ny2precision=%.2f%n\n",
       [] {
         // These formats are later used to print a number, where %s and %n would treat it as a
         // pointer. A valid beginning is not enough: %.2f%n is refused as a whole, while %.3e is
         // taken.
         EXPECT_STREQ(GraphViewLive->XPrecision, "%.0f");
         EXPECT_STREQ(GraphViewLive->Y1Precision, "%.3e");
         EXPECT_STREQ(GraphViewLive->Y2Precision, "%.0f");
       }},
      {"units and optical constants",
       "[Defaults]\nlightunits=ev\nthicknessunits=microns\nopticalconstants=e1e2\n",
       [] {
         EXPECT_EQ(SpectralUnit, 2);
         EXPECT_EQ(ThicknessUnit, 2);
         EXPECT_EQ(OptConstForm, 0);
       }},
  };
  for (const Case& c : cases) {
    for (bool crlf : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (crlf ? " (CR LF)" : " (LF)"));
      // Each run starts from the defaults: the graph is shut down before its state is wiped, and
      // it is initialised again only after the units are reset.
      GraphShutdown();
      GraphState_ResetForTests();
      SpectralUnitsReset();
      GraphInit();
      // A copy by value, taken before the file is applied; a reference would follow the changes
      // and leave nothing to restore from.
      const GraphView fresh = *GraphViewLive;
      const std::string before = Look();
      Apply(crlf ? Crlf(c.file) : std::string(c.file));
      c.check();
      if (std::string(c.file).rfind("[Scaling]", 0) == 0) {
        // nothing outside the scaling moved: with the scaling put back,
        // the look is the one before
        GraphView& v = *GraphViewLive;
        std::memcpy(v.XPrecision, fresh.XPrecision, sizeof v.XPrecision);
        std::memcpy(v.Y1Precision, fresh.Y1Precision, sizeof v.Y1Precision);
        v.XMin = fresh.XMin;
        v.XMax = fresh.XMax;
        v.XDivisions = fresh.XDivisions;
        // The fields put back are those that the scaling cases here change and Look prints.
        // XRangeSet is not printed and so needs no restoring; a new scaling case that changes
        // another printed field must restore it here too.
        v.AutoScaleX = fresh.AutoScaleX;
        EXPECT_EQ(Look(), before);
      }
    }
  }
}

TEST_F(GraphSetupTest, ANameWithoutADotGetsTheExtensionAndRelativeNamesGoToTheCurrentFolder) {
  EXPECT_EQ(RunCommandBuffer("graphsetupsave(plain)"), "OK");
  // The folder name is joined without a separator, so it has to end in one.
  EXPECT_TRUE(std::filesystem::exists(platform::CurrentFolder() + "plain.wgs"));
  EXPECT_EQ(RunCommandBuffer("graphsetupapply(plain)"), "OK");
  // a legend count of 0 writes no legend line
  const std::string text = ReadFileBytes(platform::CurrentFolder() + "plain.wgs");
  // Nothing has been painted in this test, so there are no curves and no legends to count.
  EXPECT_NE(text.find("legendnum=0 0 0\r\n"), std::string::npos);
  EXPECT_EQ(text.find("legend0a"), std::string::npos);
}

TEST_F(GraphSetupTest, BadNamesAndMissingFilesAreRefused) {
  // The name is judged by its ending before anything is written, and the reply begins with the
  // refusal and gives the reason.
  const std::string reply = RunCommandBuffer("graphsetupsave(../x.txt)");
  EXPECT_EQ(reply.rfind("Error: Will not write <", 0), 0u) << reply;
  EXPECT_NE(reply.find("a graph setup file must end in .wgs"), std::string::npos) << reply;
  EXPECT_FALSE(std::filesystem::exists(home_.file("x.txt")));
  EXPECT_EQ(RunCommandBuffer("graphsetupapply(missing.wgs)"), "Error: Could not open file");
  EXPECT_EQ(RunCommandBuffer("graphsetupsave"), "Error: No file name given.");
}

TEST_F(GraphSetupTest, AFailedSaveKeepsTheOldFile) {
  // Permission bits do not bind root, so the save would succeed and the test would fail for no
  // fault of the code.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  const std::string path = home_.file("keep.wgs");
  WriteFileBytes(path, "old");
  // The folder loses its write permission while the old file keeps its own. No new file can be
  // made there, but a save that emptied the old file in place would get through and fail the last
  // check.
  std::filesystem::permissions(
      home_.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const std::string reply = RunCommandBuffer("graphsetupsave(" + path + ")");
  // Restored before the checks, so that the temporary home can be cleared away even when one of
  // them fails.
  std::filesystem::permissions(home_.path(), std::filesystem::perms::owner_all);
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_EQ(ReadFileBytes(path), "old");
}

// A damaged file applies what is valid and never faults.
TEST_F(GraphSetupTest, LongLinesBinaryBytesAndHugeLegendNumbersApplyWhatIsValid) {
  // The bad x format, the good y format and the overlong range share a section: one bad line must
  // not stop the lines after it from being read.
  std::string text =
      "[Scaling]\nxprecision=%s%n\ny1precision=%.1e\nxrange=" + std::string(10000, '7') + "\n";
  // The length is given because the bytes begin with a zero, at which a plain C string would end
  // and add nothing.
  text += std::string("\x00\xff\x01[\x80]\n", 7);
  // The starts 5000 and 9000 lie far outside the legend tables, so the one legend line given has
  // no entry to go to.
  text +=
      "[Legend]\nlegendnum=3 5000 9000\nlegend0a=1 1 >x\nsize=" + std::string(10000, '9') + "\n";
  text += "[Titles]\ntitle=" + std::string(10000, 'T') + "\n";
  Apply(text);
  EXPECT_STREQ(GraphViewLive->XPrecision, "%.0f");
  EXPECT_STREQ(GraphViewLive->Y1Precision, "%.1e");
  GraphTitlePointers();
  // A title of 10000 characters is cut to the buffer, with one place kept for the closing zero.
  EXPECT_EQ(std::strlen(GraphMainTitle.load()), static_cast<std::size_t>(kGraphTitleChars - 1));
  for (int e = 0; e < kGraphMaxLegends; ++e) EXPECT_STREQ(GraphLegends.text[e], "") << e;
}

// The dialogs save and apply the sections they tick.
TEST_F(GraphSetupTest, TheDialogsSaveAndApplyTheSectionsTheyTick) {
  using namespace platform;
  const std::string path = home_.file("dlg.wgs");
  // Answers the file dialogs of both the save and the apply with the same path. The path is held
  // by reference, so it must outlive both commands.
  platform::SetFileDialogResponder([&](const FileDialogRequest&) {
    FileDialogAnswer a;
    a.result = 1;
    a.path = path;
    return a;
  });
  platform::SetBoxResponder(nullptr);
  {
    // Each command has a script in a scope of its own, so the handler for the save dialog cannot
    // answer the apply dialog.
    UiScript ui;
    // Only registers the handler; it runs when the command below opens the dialog.
    ui.Dialog([](const DialogRequest& r) {
      EXPECT_EQ(IsDlgButtonChecked(r.dialog, 3001), BST_CHECKED);
      CheckDlgButton(r.dialog, 3001, 0);  // no class and type
      CheckDlgButton(r.dialog, 3002, 0);  // no defaults
      // Has the same effect as pressing OK, which takes over the ticks as they now stand.
      SendMessage(r.dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(GraphWndCommand(WM_COMMAND, 6041), 0);
  }
  const std::string text = ReadFileBytes(path);
  EXPECT_EQ(text.find("[ClassType]"), std::string::npos);
  EXPECT_EQ(text.find("[Defaults]"), std::string::npos);
  EXPECT_NE(text.find("[Scaling]"), std::string::npos);
  // The choice is also kept in the view, not only used for this one file.
  EXPECT_EQ(GraphViewLive->SaveSections[kSetupClassType], 0);

  // a file whose scaling and titles differ, applied with the scaling only
  WriteFileBytes(path, "[Scaling]\nxrange=5 6 2\n[Titles]\ntitle=Never\n");
  // The file was just rewritten directly on disk, so contents cached from the save must not be
  // used for the apply.
  platform::ProfileFlushCache();
  {
    UiScript ui;
    ui.Dialog([](const DialogRequest& r) {
      // Unticks the other five sections, which leaves the scaling as the only one applied.
      for (int id : {3001, 3002, 3003, 3005, 3009}) CheckDlgButton(r.dialog, id, 0);
      SendMessage(r.dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(GraphWndCommand(WM_COMMAND, 6042), 0);
  }
  EXPECT_EQ(GraphViewLive->XMin, 5);
  GraphTitlePointers();
  // The file does contain this title, so its absence shows that the unticked section was skipped
  // and not merely empty.
  EXPECT_STRNE(GraphMainTitle.load(), "Never");
  EXPECT_EQ(GraphViewLive->ApplySections[kSetupTitles], 0);
  EXPECT_EQ(GraphViewLive->ApplySections[kSetupScaling], 1);
}

}  // namespace
}  // namespace zt
