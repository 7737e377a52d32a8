/*
 * Shows a modal prompt with one answer field and hands the text back to the caller.
 * ShowInputDialog keeps an InputData on its own stack and passes its address through ShowDialog;
 * InputDlgProc stores that address in the dialog and writes the answer through it on OK. This
 * works because the call returns only after the dialog has ended.
 */
#include "shell/input_dialog.h"

#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "shell/main_window.h"

namespace {

constexpr int kPromptId = 3001;
constexpr int kAnswerId = 3002;
constexpr std::size_t kMaxText = 199;

struct InputData {
  std::string prompt;
  std::string answer;
};

LRESULT InputDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      platform::SetWindowLongPtr(dlg, platform::DWLP_USER, lp);
      const InputData* data = reinterpret_cast<const InputData*>(lp);
      platform::SetDlgItemText(dlg, kPromptId, data->prompt.substr(0, kMaxText));
      platform::SetDlgItemText(dlg, kAnswerId, data->answer.substr(0, kMaxText));
      return 1;
    }
    case WM_COMMAND: {
      // Null when a command arrives before WM_INITDIALOG has stored the address, hence the test
      // below.
      auto* data = reinterpret_cast<InputData*>(platform::GetWindowLongPtr(dlg, platform::DWLP_USER));
      if (LOWORD(wp) == IDOK) {
        if (data != nullptr) data->answer = platform::GetDlgItemTextS(dlg, kAnswerId).substr(0, kMaxText);
        platform::EndDialog(dlg, 1);
        return 1;
      }
      if (LOWORD(wp) == IDCANCEL) {
        // Cancel leaves data->answer as it was, and 0 is not negative, so the caller still gets
        // true and the default.
        platform::EndDialog(dlg, 0);
        return 1;
      }
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace

bool ShowInputDialog(const std::string& prompt, std::string& answer) {
  InputData data{prompt, answer.substr(0, kMaxText)};
  const long result = ShowDialog("MAIN_INPUT_DLG", InputDlgProc, reinterpret_cast<LPARAM>(&data));
  // A negative result means no dialog ran; the caller's answer is left untouched, not even
  // shortened.
  if (result < 0) return false;
  answer = data.answer;
  return true;
}
