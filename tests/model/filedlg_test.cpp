// The common file dialog: filters, starting folders, the chosen names, the
// remembered folder, failures and the extension check of Save.
#include "model/filedlg.h"

#include <gtest/gtest.h>

#include "tests/model/test_model_env.h"

namespace {

using FileDialog = ModelEnvTest;

// No answer is queued, so the dialog reports a cancel: filedlg returns 0, yet the request is
// recorded and can be checked. The first argument is 1 to open and 0 to save; the second is the
// kind of file, here 2 for models.
TEST_F(FileDialog, CancelLeavesTheFolderAndSaysNothing) {
  DataDir = "C:\\Work";
  FilePath = "proposal";
  EXPECT_EQ(filedlg(1, 2), 0);
  EXPECT_EQ(DataDir, "C:\\Work");
  EXPECT_TRUE(boxes.boxes.empty());
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].initial_folder, "C:\\Work");
  EXPECT_EQ(dialogs.requests[0].proposed, "proposal");
  EXPECT_EQ(dialogs.requests[0].default_ext, "mod");
  ASSERT_EQ(dialogs.requests[0].filters.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].filters[0].first, "Model Files (*.mod)");
}

// Opening does not hold the name to the kind's extension: kind 2 proposes .mod, yet Si.MAT is
// taken.
TEST_F(FileDialog, ChosenNamesKeepTheirCase) {
  dialogs.Choose("C:\\Work\\Si.MAT");
  EXPECT_EQ(filedlg(1, 2), 1);
  EXPECT_EQ(FilePath, "C:\\Work\\Si.MAT");
  EXPECT_EQ(FileTitle, "Si");
  EXPECT_EQ(DataDir, "C:\\Work");
  dialogs.Choose("/home/user/data/run.2.dat");
  EXPECT_EQ(filedlg(1, 0), 1);
  EXPECT_EQ(FileTitle, "run");  // cut at the first "."
  EXPECT_EQ(DataDir, "/home/user/data");
}

TEST_F(FileDialog, MethodFilesStartInTheProposedFolderAndKeepDataDir) {
  DataDir = "C:\\Data";
  FilePath = "D:\\Methods\\fast.wmm";
  dialogs.Choose("D:\\Methods\\slow.wmm");
  EXPECT_EQ(filedlg(1, 5), 1);
  // For kind 5 the starting folder comes from FilePath, although DataDir is set too.
  EXPECT_EQ(dialogs.requests[0].initial_folder, "D:\\Methods");
  EXPECT_EQ(DataDir, "C:\\Data");
}

TEST_F(FileDialog, SaveWithAWrongExtensionAsksAgain) {
  dialogs.Choose("C:\\Work\\notes.txt");
  // Answers are used in order: notes.txt is refused and the dialog opens again, then good has no
  // extension and gets .dat.
  dialogs.Choose("C:\\Work\\good");
  EXPECT_EQ(filedlg(0, 0), 1);
  EXPECT_TRUE(boxes.Saw("Invalid File Extension"));
  EXPECT_EQ(dialogs.requests.size(), 2u);
  EXPECT_EQ(FilePath, "C:\\Work\\good.dat");
  // A binary data set proposes ".bdt" and still takes ".dat".
  shell.dataFileIsBinary = [] { return true; };
  dialogs.Choose("C:\\Work\\set.dat");
  EXPECT_EQ(filedlg(0, 0), 1);
  EXPECT_EQ(dialogs.requests.back().default_ext, "bdt");
  EXPECT_EQ(FilePath, "C:\\Work\\set.dat");
}

TEST_F(FileDialog, AFailedDialogShowsItsMessage) {
  struct Case {
    unsigned code;
    const char* text;
  };
  const Case cases[] = {
      {0x3002, "A filename is invalid."},
      {5, "The common dialog box function failed to load a specified string."},
      {77, "CommDlgError=77"},
  };
  for (const Case& c : cases) {
    platform::FileDialogAnswer a;
    a.error = c.code;
    dialogs.answers.push_back(a);
    // A failure returns 0 just as a cancel does, and only the box tells them apart. Code 77 has no
    // text of its own, so its number is shown.
    EXPECT_EQ(filedlg(1, 3), 0);
    EXPECT_TRUE(boxes.Saw(c.text)) << c.code;
  }
  // \x92 is the apostrophe as a single Windows-1252 byte, not UTF-8.
  EXPECT_NE(FileDialogErrorText(0xFFFF).find("function\x92s call"), std::string::npos);
}

TEST_F(FileDialog, MaterialOpenListsFoldersModelLayersAndRecentEntries) {
  MaterialFolders.count = 1;
  MaterialFolders.description[0] = "Semis";
  MaterialFolders.path[0] = "C:\\Mats\\Semis";
  shell.recent = [](RecentKind list) {
    return list == RecentKind::kLayers ? std::vector<std::string>{"c:\\m\\a.mat"}
                                       : std::vector<std::string>{};
  };
  // This index counts from zero and the dialog's filter_index from one: 4 goes out as 5, and the 2
  // chosen below comes back as 1. Four fixed filters precede the folders, so 4 means
  // MaterialFolders entry 0, whose path becomes the starting folder.
  MaterialFilterIndex = 4;
  dialogs.Choose("C:\\Mats\\Semis\\GaAs.mat", 2);  // the user ended on "Current Model"
  DataDir = "C:\\Work";
  EXPECT_EQ(filedlg(1, 1), 1);
  const platform::FileDialogRequest& r = dialogs.requests[0];
  ASSERT_EQ(r.filters.size(), 5u);
  EXPECT_EQ(r.filters[1].first, "Current Model");
  EXPECT_EQ(r.filters[4].first, "Semis");
  EXPECT_EQ(r.filter_index, 5);
  EXPECT_EQ(r.initial_folder, "C:\\Mats\\Semis");
  EXPECT_EQ(r.list_for_filter(2), std::vector<std::string>{"c:\\m\\a.mat"});
  EXPECT_EQ(MaterialFilterIndex, 1);
  EXPECT_EQ(DataDir, "C:\\Work");  // not a folder choice
}

}  // namespace
