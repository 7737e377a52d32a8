// The shell's dialogs driven through the window layer: units, memory
// allocation, material folders, comments and the tools launcher.
#include "shell/shell_dialogs.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "core/capacity_hooks.h"
#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "model/material_folders.h"
#include "model/optics/model.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "tests/shell/main_window_fixture.h"
#include "tests/shell/remote_harness.h"
#include "tests/support/ui_script.h"

namespace {

using zt::MainWindowTest;
using namespace platform;

class ShellDialogs : public MainWindowTest {
 protected:
  void TearDown() override {
    MainWindowTest::TearDown();
    SpectralUnitsReset();
  }
  static void Click(HWND dlg, int id) { UserClick(GetDlgItem(dlg, id)); }
};

}  // namespace

// Cancel takes the checked units too, and the spectral switch carries the
// default range over (3000 A is 4.1328 eV).
TEST_F(ShellDialogs, CancelInTheDefaultsDialogStillAppliesTheUnits) {
  Start("");
  ThicknessUnit = 0;
  SpectralUnit = 0;
  WvlStart = 3000.0;
  zt::UiScript script;
  script.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "MAIN_DEFAULTS_DLG");
    EXPECT_EQ(IsDlgButtonChecked(r.dialog, 270), 1);
    EXPECT_EQ(IsDlgButtonChecked(r.dialog, 273), 1);
    Click(r.dialog, 271);  // nanometres
    Click(r.dialog, 275);  // eV
    Click(r.dialog, 277);  // Cancel
  });
  ShowDefaultsDialog();
  EXPECT_EQ(ThicknessUnit, 1);
  EXPECT_EQ(SpectralUnit, 2);
  // A reciprocal unit: the range's ends change places.
  EXPECT_NEAR(WvlEnd, 12398.4198 / 3000.0, 0.01);
  EXPECT_LT(WvlStart, WvlEnd);
}

// The same capacities asked again, answered Yes, erase everything; a
// smaller data capacity than a loaded set asks first and No keeps all.
TEST_F(ShellDialogs, MemoryAllocationAsksBeforeItErasesOrShrinks) {
  DataSets_RegisterCapacityHooks();
  Start("");
  const int points = DataPointCapacity.load();
  ASSERT_GT(points, 100);
  ASSERT_NE(ExpData[0].points, nullptr);
  ExpData[0].numPoints = 50;
  zt::UiScript script;
  script.Dialog([](const DialogRequest& r) { Click(r.dialog, 5300); });
  script.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "MAIN_MEMORY_DLG");
    SetDlgItemInt(r.dialog, 501, LayerCapacity.load(), true);
    SetDlgItemInt(r.dialog, 502, FitParmCapacity.load(), true);
    SetDlgItemInt(r.dialog, 503, WvlCapacity.load(), true);
    SetDlgItemInt(r.dialog, 504, DataPointCapacity.load(), true);
    Click(r.dialog, 102);
  });
  script.Box([](const BoxRequest& b) {
    EXPECT_EQ(b.text,
              "The memory settings have not been changed.\n\nDo you want to reallocate memory and erase all of "
              "the current data?");
    EXPECT_EQ(b.title, "Memory Allocation");
    return IDYES;
  });
  ShowDefaultsDialog();
  EXPECT_EQ(ExpData[0].numPoints, 0);  // erased and reallocated
  EXPECT_EQ(DataPointCapacity.load(), points);

  if (ExpData[0].points == nullptr) DataSet_Allocate(&ExpData[0], 0, 0);
  ExpData[0].numPoints = 1000;
  script.Dialog([](const DialogRequest& r) { Click(r.dialog, 5300); });
  script.Dialog([](const DialogRequest& r) {
    SetDlgItemInt(r.dialog, 501, LayerCapacity.load(), true);
    SetDlgItemInt(r.dialog, 502, FitParmCapacity.load(), true);
    SetDlgItemInt(r.dialog, 503, WvlCapacity.load(), true);
    SetDlgItemInt(r.dialog, 504, 600, true);  // above the smallest capacity allowed
    Click(r.dialog, 102);
  });
  script.Box([](const BoxRequest& b) {
    EXPECT_EQ(b.text.rfind("The new data array size is too small", 0), 0u) << b.text;
    return IDNO;
  });
  ShowDefaultsDialog();
  EXPECT_EQ(DataPointCapacity.load(), points);
  EXPECT_EQ(ExpData[0].numPoints, 1000);
}

// A stored folder that names a default already keeps that default from
// being appended again; defaults that do not exist are never appended.
TEST_F(ShellDialogs, MaterialFolderDefaultsAreAppendedOnceWhenTheyExist) {
  Start("");
  ASSERT_EQ(mkdir((ProgramFolder() + "mat").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((ProgramFolder() + "mat/metals").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((ProgramFolder() + "mat/semicond").c_str(), 0755), 0);
  Settings.n_mat_dirs = 1;
  Settings.mat_dir_path[0] = ".mat\\metals";
  Settings.mat_dir_desc[0] = "Mine";
  MatDirDefaults();
  ASSERT_EQ(Settings.mat_dirs_in_use, 2);
  EXPECT_EQ(Settings.mat_dir_path[1], ProgramFolder() + "mat\\semicond");
  EXPECT_EQ(Settings.mat_dir_desc[1], "Semiconductors");
  EXPECT_EQ(MaterialFolders.count, 2);

  // Through the list: add one, move it up, delete the first.
  zt::UiScript script;
  script.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "MAIN_MATDIRS_DLG");
    Click(r.dialog, 102);
  });
  script.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "MAIN_ADDMATDIR_DLG");
    UserType(GetDlgItem(r.dialog, 101), "/data/mats");
    UserType(GetDlgItem(r.dialog, 102), "A description far longer than twenty");
    Click(r.dialog, IDOK);
  });
  script.Dialog([](const DialogRequest& r) {
    UserSelect(GetDlgItem(r.dialog, 101), 1);
    Click(r.dialog, 104);  // the new entry moves up, the selection with it
    EXPECT_EQ(SendMessage(GetDlgItem(r.dialog, 101), LB_GETCURSEL, 0, 0), 0);
    UserSelect(GetDlgItem(r.dialog, 101), 1);
    Click(r.dialog, 103);  // and the old first entry goes
    Click(r.dialog, IDOK);
  });
  HWND main = WindowTable[kWinMain].hwnd;
  DialogBoxParam("MAIN_MATDIRS_DLG", main, AddMatDirDlgProc, 0);
  DialogBoxParam("MAIN_MATDIRS_DLG", main, AddMatDirDlgProc, 0);
  ASSERT_EQ(Settings.n_mat_dirs, 1);
  EXPECT_EQ(Settings.mat_dir_path[0], "/data/mats");
  EXPECT_EQ(Settings.mat_dir_desc[0], "A description far l");  // room for 19 and the end
}

TEST_F(ShellDialogs, ACommentLongerThanItsRoomIsCut) {
  Start("");
  zt::UiScript script;
  script.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 284), "Enter a Comment for the Experimental Data:");
    SetDlgItemText(r.dialog, 268, std::string(300, 'c'));
    Click(r.dialog, 102);
  });
  ShowCommentDialog(4);
  EXPECT_EQ(std::string(ExpData[CurrentDataSlot].comment), std::string(127, 'c'));
}

// A tool is listed only when its program is in the folder "tools"; choosing
// it starts that program (here a script that leaves a file behind). Names
// that would leave the folder are never listed.
TEST_F(ShellDialogs, RunToolsStartsTheChosenProgramOfTheToolsFolder) {
  Start("");
  const std::string tools = ProgramFolder() + "tools/";
  ASSERT_EQ(mkdir(tools.c_str(), 0755), 0);
  const std::string marker = ProgramFolder() + "tool-ran";
  zt::WriteFileBytes(tools + "marker", "#!/bin/sh\ntouch '" + marker + "'\n");
  ASSERT_EQ(chmod((tools + "marker").c_str(), 0755), 0);
  zt::WriteFileBytes(tools + "tools.cnf", "missing:not there\r\n../marker:escapes\r\nmarker:Leaves a file\r\n");
  zt::UiScript script;
  script.Dialog([](const DialogRequest& r) {
    HWND list = GetDlgItem(r.dialog, 101);
    ASSERT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 1);
    char text[160] = {};
    SendMessage(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "marker:Leaves a file");
    UserSelect(list, 0);
    Click(r.dialog, IDOK);
  });
  ShowRunToolsDialog();
  EXPECT_TRUE(zt::PumpUntil([&] { return PathExists(marker); }, 60000));
}

TEST(ShellTools, NamesThatLeaveTheToolsFolderAreRefused) {
  const struct {
    const char* name;
    bool allowed;
  } cases[] = {{"fitter", true}, {"my tool", true}, {"", false}, {"../x", false}, {"a/b", false},
               {"a\\b", false},  {"..", false}};
  for (const auto& c : cases) EXPECT_EQ(ToolNameAllowed(c.name), c.allowed) << c.name;
}
