// The DK monochromators' memory dialog. A value typed for a word is checked
// whole before anything is written (a 16-bit word, a Calc constant of 24
// fraction bits in two words, or the configuration bits in hexadecimal); a
// rejected value writes nothing.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/mono/cal/mono_cal.h"
#include "hardware/mono/mono.h"
#include "platform/atomic_file.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/ui/dialog.h"
#include "platform/win_types.h"

// The turret dialog's command 4462 shows this object stacked on its own window.
MonoDKDlg_Class MonoDKDlg;

namespace {

// The rows of the list: word, label (with its factory copy when it has one)
// and how it shows.
enum class McDkShow { kInt, kHex, kCalc };
// The label is both the printf format and the text from which McDkSelect reads the word number
// back, so its leading number must equal word. Its conversions must fit show and factory: doubles
// for kCalc, integers otherwise, and two of them when factory is true.
struct McDkRow {
  int word;
  const char* label;
  McDkShow show;
  bool factory;
};
// A Calc constant fills two words, which is why 21, 23 and 25 have no rows. The factory copy of a
// word lies 31 words higher: 11 to 33 are copied at 42 to 64.
constexpr McDkRow kMcDkRows[] = {
    {1, "1 - AAAAH> %x", McDkShow::kHex, false},
    {2, "2 - S/N> %d", McDkShow::kInt, false},
    {8, "8 - Slot#1, Turret#1> %d", McDkShow::kInt, false},
    {9, "9 - Slot#2, Turret#1> %d", McDkShow::kInt, false},
    {10, "10 - Slot#3, Turret#1> %d", McDkShow::kInt, false},
    {11, "11 - Blaze#1, Turret#1> %d (%d)", McDkShow::kInt, true},
    {12, "12 - Blaze#2, Turret#1> %d (%d)", McDkShow::kInt, true},
    {13, "13 - Blaze#3, Turret#1> %d (%d)", McDkShow::kInt, true},
    {14, "14 - Zero#1, Turret#1> %d (%d)", McDkShow::kInt, true},
    {15, "15 - Zero#2, Turret#1> %d (%d)", McDkShow::kInt, true},
    {16, "16 - Zero#3, Turret#1> %d (%d)", McDkShow::kInt, true},
    {17, "17 - Zero#1, Turret#2> %d (%d)", McDkShow::kInt, true},
    {18, "18 - Zero#2, Turret#2> %d (%d)", McDkShow::kInt, true},
    {19, "19 - Zero#3, Turret#2> %d (%d)", McDkShow::kInt, true},
    {20, "20 - Calc#1> %.8f (%.8f)", McDkShow::kCalc, true},
    {22, "22 - Calc#2> %.8f (%.8f)", McDkShow::kCalc, true},
    {24, "24 - Calc#3> %.8f (%.8f)", McDkShow::kCalc, true},
    {26, "26 - Slit Entrance> %d (%d)", McDkShow::kInt, true},
    {27, "27 - Slit Exit> %d (%d)", McDkShow::kInt, true},
    {28, "28 - Slit Middle> %d (%d)", McDkShow::kInt, true},
    {29, "29 - Configuration Bits> %x (%x)", McDkShow::kHex, true},
    {30, "30 - Model#> %d (%d)", McDkShow::kInt, true},
    {31, "31 - Grooves#1> %d (%d)", McDkShow::kInt, true},
    {32, "32 - Grooves#2> %d (%d)", McDkShow::kInt, true},
    {33, "33 - Grooves#3> %d (%d)", McDkShow::kInt, true},
    {34, "34 - Slot#1, Turret#2> %d", McDkShow::kInt, false},
    {35, "35 - Slot#2, Turret#2> %d", McDkShow::kInt, false},
    {36, "36 - Slot#3, Turret#2> %d", McDkShow::kInt, false},
    {37, "37 - Speed Bits> %d", McDkShow::kInt, false},
};

// The low word comes first, and 16777216 is 2^24. Low 0 with high 384 gives 1.5. The
// multiplication is done in double because a high word of 32768 or more would overflow a 32-bit
// int.
double McDkCalc(int low, int high) { return (high * 65536.0 + low) / 16777216.0; }

// The whole text as a whole number of the base, within [lo, hi].
bool McDkWhole(const std::string& text, int base, long lo, long hi, long* out) {
  const std::string t = StrTrimmed(text);
  // strtol returns 0 for an empty text without reporting an error, so that case is refused
  // beforehand.
  if (t.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an older error would
  // otherwise reject a good number.
  errno = 0;
  const long v = std::strtol(t.c_str(), &end, base);
  // A character left over, as in "12a", rejects the text. out is written only after all the tests
  // have passed.
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool McDkAskTwice(HWND window, const char* first, const char* title) {
  const unsigned flags = platform::kMbYesNo | platform::kMbIconWarning | platform::kMbDefButton2;
  // The second question is asked only after a Yes to the first, and No is the default button of
  // both.
  return platform::MessageBox(window, first, title, flags) == IDYES &&
         platform::MessageBox(window,
                              "This is your second and final chance to stop this "
                              "operation.\nDo you want to continue?\n",
                              title, flags) == IDYES;
}

}  // namespace

MonoDKDlg_Class::MonoDKDlg_Class() { template_name = "MONO_MONOCALDK_DLG"; }

// Rebuilds the rows from the monochromator's words and drops the selection. Without a
// monochromator the words already in image are shown again.
void MonoDKDlg_Class::McDkFill() {
  if (CurMono != nullptr)
    for (int i = 0; i < 65; ++i) image[i] = CurMono->Novram[i];
  lines.clear();
  listText.clear();
  for (const McDkRow& r : kMcDkRows) {
    std::string line;
    // For word 20 the factory pair is 51 and 52. For rows 34 to 37 this index passes 64, the last
    // word copied, so it must not be used there; their factory flag is false.
    const int f = r.word + 31;
    if (r.show == McDkShow::kCalc)
      line = StrPrintf(r.label, McDkCalc(image[r.word], image[r.word + 1]),
                       McDkCalc(image[f], image[f + 1]));
    else if (r.factory)
      line = StrPrintf(r.label, image[r.word], image[f]);
    else
      line = StrPrintf(r.label, image[r.word]);
    lines.push_back(line);
    listText += line + "\r\n";
  }
  word = -1;
  valueText.clear(), lineText.clear();
}

// Works from the displayed text, not from the table. "11 - Blaze#1, Turret#1> 5000 (4990)" gives
// word 11 and the value "5000".
void MonoDKDlg_Class::McDkSelect(int line) {
  word = -1;
  valueText.clear(), lineText.clear();
  // An empty list selection arrives as -1 and leaves word at -1, which McDkWrite refuses.
  if (line < 0 || line >= static_cast<int>(lines.size())) return;
  const std::string& text = lines[static_cast<std::size_t>(line)];
  lineText = text;
  const int w = std::atoi(text.c_str());
  if (w > 0) word = w;
  const std::size_t gt = text.find('>');
  if (gt == std::string::npos) return;
  std::size_t from = gt + 1;
  if (from < text.size() && text[from] == ' ') ++from;
  // The factory copy in brackets is cut off, so only the working value is offered for editing. A
  // row without brackets is taken to its end.
  const std::size_t paren = text.find('(', from);
  valueText =
      StrTrimmed(text.substr(from, paren == std::string::npos ? std::string::npos : paren - from));
}

int MonoDKDlg_Class::McDkWrite() {
  Mono_Class* m = CurMono;
  if (m == nullptr || word < 0) return 1;
  statusText = "Write NovRam value ...";
  if (word == 1 || word == 2) {
    ShowInfoBox("Can not rewrite this value");
    return 1;
  }
  // Reports the typed text and hands back 1, so that a branch can refuse and return in one
  // statement.
  auto bad = [&](const char* what) {
    ShowErrorBoxS(StrPrintf("\"%s\" is not %s for word %d; nothing was written.", valueText.c_str(),
                            what, word));
    return 1;
  };
  long v = 0;
  if ((word >= 8 && word <= 19) || (word >= 26 && word <= 28) || (word >= 30 && word <= 37)) {
    // A word holds 16 bits; a negative zero offset is kept as the
    // monochromator counts it.
    if (!McDkWhole(valueText, 10, -32768, 65535, &v)) return bad("a whole number of 16 bits");
    // Signed and unsigned spellings meet in the same word: -1 is stored as 65535 and -32768 as
    // 32768.
    const int value = static_cast<int>(v) & 0xFFFF;
    if (m->MemWrite(word, value) == 0) return 1;
    image[word] = value;
  } else if (word == 20 || word == 22 || word == 24) {
    const std::string t = StrTrimmed(valueText);
    char* end = nullptr;
    const double x = std::strtod(t.c_str(), &end);
    // Adding one half before truncating rounds to the nearest step of 1/2^24. A typed 1.5 becomes
    // 25165824, which splits into low 0 and high 384.
    const double scaled = std::trunc(x * 16777216.0 + 0.5);
    // The upper limit is the largest number two 16-bit words can hold. The test has to precede the
    // cast below, since converting a double outside the integer's range is undefined.
    if (t.empty() || *end != '\0' || !std::isfinite(x) || scaled < 0 || scaled > 4294967295.0)
      return bad("a constant from 0 to 256");
    // Values up to 4294967295 do not fit a 32-bit int, hence long long until the split.
    const auto all = static_cast<long long>(scaled);
    const int low = static_cast<int>(all % 65536), high = static_cast<int>(all / 65536);
    if (m->MemWrite(word, low) == 0) return 1;
    image[word] = low;
    if (m->MemWrite(word + 1, high) == 0) return 1;
    image[word + 1] = high;
  } else if (word == 29) {
    // Base 16 takes the digits with or without "0x": "1F" and "0x1F" both give 31. Negative
    // numbers are out of range here.
    if (!McDkWhole(valueText, 16, 0, 0xFFFF, &v)) return bad("a hexadecimal word");
    if (m->MemWrite(word, static_cast<int>(v)) == 0) return 1;
    image[word] = static_cast<int>(v);
  } else {
    return 1;
  }
  // The refill also clears word and valueText, so another write needs a new pick from the list.
  McDkFill();
  statusText.clear();
  return 0;
}

// Copies the working words 11 to 33 over their factory copies. The order is confirm, save the old
// copies to a file, then write.
int MonoDKDlg_Class::McDkFactoryUpdate() {
  Mono_Class* m = CurMono;
  if (m == nullptr) return 1;
  // A zero in word 1 is taken to mean that image holds no real contents, which must not replace
  // the factory words.
  if (image[1] == 0) {
    ShowErrorBox("Can not update factory values with zeros");
    return 1;
  }
  if (!McDkAskTwice(window,
                    "Updating the factory values is a serious operation.\nDo you want to "
                    "continue?\n",
                    "Update Factory Settings"))
    return 1;
  // The factory words about to be replaced, kept where a person finds them.
  const std::string folder = platform::ProgramFolder() + "monocal";
  std::error_code ec;
  // With an error code passed, this call reports failure without throwing that error. An existing
  // folder is fine, and a folder that could not be made shows up when Create fails.
  std::filesystem::create_directories(platform::MapPath(folder), ec);
  std::string stamp;
  TimeStampFileName(stamp);
  const std::string path = StrPrintf("%s\\dk_factory_%s.txt", folder.c_str(), stamp.c_str());
  std::string error;
  auto file = platform::AtomicFile::Create(path, "wt", platform::AtomicFile::Links::kRefuse, error);
  bool kept = file != nullptr;
  if (kept) {
    std::fprintf(file->stream(), "DK factory words before the update, %s\n",
                 TimeString24().c_str());
    // Words 42 to 64 are exactly the 23 that the loop further down replaces.
    for (int w = 42; w <= 64; ++w) std::fprintf(file->stream(), "mem#%d=%d\n", w, image[w]);
    kept = file->Commit(error);
  }
  // Without a committed file the update ends here, before the first MemWrite.
  if (!kept) {
    ShowErrorBoxS(
        StrPrintf("Could not keep the factory values in %s; nothing was changed.", path.c_str()));
    return 1;
  }
  factoryFile = path;
  statusText = "Updating Factory Settings ...";
  // Word 11 goes to 42 and word 33 to 64. A MemWrite that returns 0 ends the loop, and no later
  // word is sent.
  for (int w = 11; w <= 33; ++w)
    if (m->MemWrite(w + 31, image[w]) == 0) break;
  statusText.clear();
  McDkFill();
  return 0;
}

// The opposite direction of McDkFactoryUpdate: words 42 to 64 are written back to 11 to 33. Words
// 1 to 10 and 34 to 37 have no factory copy and are left alone.
int MonoDKDlg_Class::McDkFactoryReset() {
  Mono_Class* m = CurMono;
  if (m == nullptr) return 1;
  if (!McDkAskTwice(window,
                    "Reseting to the factory values is a serious operation.\nDo you want to "
                    "continue?\n",
                    "Reset To Factory Settings"))
    return 1;
  statusText = "Reseting To Factory Settings ...";
  for (int w = 11; w <= 33; ++w)
    if (m->MemWrite(w, image[w + 31]) == 0) break;
  statusText.clear();
  McDkFill();
  return 0;
}

int MonoDKDlg_Class::DialogWM_INITDIALOG_Local() {
  McDkFill();
  return 1;
}

int MonoDKDlg_Class::DialogExchange_Local() {
  if (window == nullptr) return 0;
  if (exchange_direction != 0) {
    // The list is emptied first, otherwise each refresh would append the rows once more.
    platform::SendDlgItemMessage(window, 3005, LB_RESETCONTENT, 0, 0);
    for (const std::string& line : lines)
      platform::SendDlgItemMessage(window, 3005, LB_ADDSTRING, 0,
                                   reinterpret_cast<LPARAM>(line.c_str()));
    DlgPutText(3004, listText);
    DlgPutText(3013, lineText);
    DlgPutText(3111, statusText);
  }
  // valueText is the one field exchanged both ways, because the user edits it; the other texts are
  // only put out.
  DlgExchangeText(3012, valueText);
  DlgPutText(3011, word > 0 ? StrPrintf("ReWrite NovRam#%d", word) : "ReWrite NovRam");
  // The button is enabled only while a row is picked, and McDkFill resets word to -1.
  DlgEnableItem(3011, word > 0 ? 1 : 0);
  DlgEnableItem(4493, CurMono != nullptr && CurMono->nturrets > 1 ? 1 : 0);
  return 0;
}

int MonoDKDlg_Class::DialogProcess(int control, int notification) {
  if (running != 0) return 0;
  Mono_Class* m = CurMono;
  static const int kKnown[] = {3005, 3006, 3008, 3009, 3011, 4490, 4492, 4493};
  bool known = false;
  for (const int id : kKnown) known = known || id == control;
  // Of the list's notifications only 1, the selection change, is acted on.
  if (!known || (control == 3005 && notification != 1)) return 0;
  running = 1;
  if (window != nullptr) BaseDialog_GetData();
  switch (control) {
    case 3005:
      // Without a window, selectedLine takes the place of the list box's current row.
      McDkSelect(window != nullptr ? static_cast<int>(platform::SendDlgItemMessage(
                                         window, 3005, LB_GETCURSEL, 0, 0))
                                   : selectedLine);
      break;
    case 3006: McDkFactoryUpdate(); break;
    case 3008: McDkFactoryReset(); break;
    case 3009:
      if (m != nullptr) {
        statusText = "Reading NovRam values ...";
        const std::string dump = m->MemDump();
        McDkFill();
        // Must come after McDkFill, which rebuilds listText from the rows and would overwrite the
        // dump.
        listText = dump;
        statusText.clear();
      }
      break;
    case 3011: McDkWrite(); break;
    case 4490:
      if (m != nullptr) statusText = "Reseting/Homing Grating Stages ...", m->TurretReset();
      statusText.clear();
      break;
    case 4492:
    case 4493:
      if (m != nullptr) {
        statusText = control == 4492 ? "Reseting/Homing Entrance Slit ..."
                                     : "Reseting/Homing Middle Slit ...";
        // The first argument asks for the entrance slit and the second for the middle one: 4492
        // passes (1, 0) and 4493 passes (0, 1).
        m->SlitHomeEach(control == 4492 ? 1 : 0, control == 4493 ? 1 : 0);
      }
      statusText.clear();
      break;
    default: break;
  }
  if (window != nullptr) BaseDialog_PutData();
  running = 0;
  return 1;
}

int MonoDKDlg_Class::BaseDialog_OkLocal(INT_PTR& result) {
  // While a command runs, the base class is not reached, so OK cannot end the dialog under it.
  // Cancel below follows the same rule.
  if (running != 0) return 1;
  return BaseDialog_Class::BaseDialog_OkLocal(result);
}

int MonoDKDlg_Class::BaseDialog_CancelLocal(INT_PTR& result) {
  if (running != 0) return 1;
  return BaseDialog_Class::BaseDialog_CancelLocal(result);
}
