/*
 * Runs the modal dialog that brings the ZStage to a coarse alignment height by typed position,
 * homing or jog keys. Show opens the box and CoarseAlignProc handles its commands, sharing the
 * busy flag and the requested position through one global dialog object. Typed targets are parsed,
 * capped at the last alignment position and range-checked before the stage moves. The jog hook is
 * installed when the dialog opens and must be released when it ends.
 */
#include "hardware/motion/translator/zstage_coarse_align.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/dialog_helpers.h"
#include "core/hardware_state.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "hardware/link/hardware_window.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/kbmove.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace {

constexpr int kCoarseAt = 3000, kCoarseEstimate = 306, kCoarseNew = 203, kCoarseHidden = 3874,
              kCoarseMoveTo = 3015, kCoarseHome = 304, kCoarseStatus = 3008, kCoarseNotify = 4663;
constexpr const char* kCoarseOutside = "ZStage position is outside the valid range";

// The dialog procedure receives no instance pointer and uses this object, so Show must be called
// on it for its busy reset to count.
ZStageCoarseAlignDlg_Class g_coarseDialog;

// The IDOK and IDCANCEL handlers do not test busy, so disabling them here is what holds them back
// during a move. The home button is not listed; its handler tests busy.
void CoarseEnable(HWND dialog, bool on) {
  for (int id : {IDOK, IDCANCEL, kCoarseMoveTo, kCoarseNew})
    platform::EnableWindow(platform::GetDlgItem(dialog, id), on);
}

void CoarsePut(HWND dialog, ZStage_Class& z) {
  ItemSetText(dialog, kCoarseAt, StrPrintf("&ZStage is at %.3f mm", z.CurPos(1)));
  ItemSetText(dialog, kCoarseEstimate,
              StrPrintf("Estimated Alignment Postion: %.2f mm", z.lastAlign));
}

// This also wipes the typed position, so the next read falls back to the current Z.
void CoarseClear(HWND dialog) {
  for (int id : {kCoarseStatus, kCoarseHidden, kCoarseNew}) ItemSetText(dialog, id, "");
}

// The typed position, or the current Z when nothing is typed; false (with
// the message) for a text that is not a finite number, which moves nothing.
bool CoarseRead(HWND dialog, ZStage_Class& z, double* out) {
  const std::string text = ItemReadText(dialog, kCoarseNew, 64);
  const char* p = text.c_str();
  while (*p == ' ') ++p;
  if (*p == '\0') {
    *out = z.CurPos(1);
    return true;
  }
  // strtod sets errno on a range error but never clears it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(p, &end);
  while (end != nullptr && *end == ' ') ++end;
  // Trailing text such as "12.5mm" fails, and isfinite is needed because strtod accepts "inf" and
  // "nan". On failure *out is untouched.
  if (end == p || *end != '\0' || errno == ERANGE || !std::isfinite(v)) {
    ShowErrorBoxS(StrPrintf("\"%s\" is not a number; nothing was moved.", text.c_str()));
    return false;
  }
  *out = v;
  return true;
}

void CoarseStopJog() {
  if (KBMove_Class* jog = CurrentZStageJog()) jog->UnHook();
}

// One move of the dialog, disabled while it runs.
void CoarseMove(HWND dialog, ZStage_Class& z, const char* status, bool home, double to) {
  ZStageCoarseAlignDlg_Class& d = g_coarseDialog;
  // Set before the move so that a command arriving while it runs cannot start a second one.
  d.busy = 1;
  ItemSetText(dialog, kCoarseStatus, status);
  CoarseEnable(dialog, false);
  if (home)
    z.Home();
  else
    z.Move(to, z.CurPos(2), 0);
  CoarseEnable(dialog, true);
  CoarseClear(dialog);
  CoarsePut(dialog, z);
  d.busy = 0;
}

INT_PTR CoarseAlignProc(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  ZStage_Class* z = ActiveZStage();
  ZStageCoarseAlignDlg_Class& d = g_coarseDialog;
  if (z == nullptr) return 0;
  if (msg == WM_INITDIALOG) {
    CenterWindow(dialog);
    ItemSetText(dialog, kCoarseNew, "");
    ItemSetText(dialog, kCoarseHidden, "");
    // The Left and Right keys jog the stage; each key tells edit 4663.
    if (KBMove_Class* jog = CurrentZStageJog()) {
      jog->JogStateClear();
      jog->target = platform::GetDlgItem(dialog, kCoarseNotify);
      jog->probeMode = 1;
      jog->InitHook(0, dialog);
    }
    CoarsePut(dialog, *z);
    return 1;
  }
  if (msg != WM_COMMAND) return 0;
  switch (LOWORD(wp)) {
    case kCoarseMoveTo: {
      if (d.busy || !CoarseRead(dialog, *z, &d.newPos)) break;
      // Upwards never beyond the last alignment position.
      if (d.newPos > z->lastAlign) d.newPos = z->lastAlign;
      // Tested after the cap, on the height actually used: with a last alignment of 12, a typed 15
      // is checked and moved as 12.
      if (!z->InConfigRange(d.newPos)) {
        ShowErrorBox(kCoarseOutside);
        break;
      }
      CoarseMove(dialog, *z, "Moving ZStage ...", false, d.newPos);
      break;
    }
    case kCoarseHome:
      if (!d.busy) CoarseMove(dialog, *z, "Homing ZStage ...", true, 0);
      break;
    case kCoarseNotify: {
      KBMove_Class* jog = CurrentZStageJog();
      // A notification with no pending jog step is ignored, as is one that arrives while a move is
      // running.
      if (jog == nullptr || d.busy || (jog->pending1 == 0 && jog->pending2 == 0)) break;
      d.busy = 1;
      ItemSetText(dialog, kCoarseStatus, "Moving ZStage ...");
      CoarseEnable(dialog, false);
      jog->Tick(0, 0);
      CoarseEnable(dialog, true);
      CoarseClear(dialog);
      CoarsePut(dialog, *z);
      d.busy = 0;
      break;
    }
    case IDOK: {
      // With nothing typed this is the current Z, which still goes through the cap and range
      // check.
      if (!CoarseRead(dialog, *z, &d.newPos)) break;
      if (z->lastAlign >= -9999999 && d.newPos > z->lastAlign) d.newPos = z->lastAlign;
      if (!z->InConfigRange(d.newPos)) {
        CoarseEnable(dialog, false);
        ShowErrorBox(kCoarseOutside);
        CoarseEnable(dialog, true);
        platform::SetFocus(platform::GetDlgItem(dialog, kCoarseNew));
        CoarsePut(dialog, *z);
        break;
      }
      // The keys are released before the final move so that no jog can be added to it.
      CoarseStopJog();
      HardwareStatusText("Moving ZStage ...");
      z->Move(d.newPos, z->CurPos(2), 0);
      platform::EndDialog(dialog, IDOK);
      break;
    }
    case IDCANCEL:
      CoarseStopJog();
      platform::EndDialog(dialog, 0);
      break;
    default: break;
  }
  return 1;
}

}  // namespace

int ZStageCoarseAlignDlg_Class::Show() {
  ZStage_Class* z = ActiveZStage();
  if (z == nullptr || !z->present) return 0;
  busy = 0;
  const INT_PTR r = platform::DialogBoxParam("HARD_ZSTAGECOARSEALIGN_DLG",
                                             HardwareMainWindow.load(), CoarseAlignProc, 0);
  // However the dialog ended, the keys are given back.
  CoarseStopJog();
  // Cancelling or a failure to open the box both come back as 0.
  return r == IDOK ? IDOK : 0;
}

ZStageCoarseAlignDlg_Class& ZStageCoarseAlignDialog() { return g_coarseDialog; }
