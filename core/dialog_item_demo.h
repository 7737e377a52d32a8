// The demonstration dialog of the dialog items: one item of every kind,
// bound in the constructor; everything it does goes to the diagnostic log.
#pragma once
#include <string>
#include <vector>

#include "core/base_dialog.h"

// Control ids of its template DEMO1_DLG.
enum : int {
  IDC_DEMO_LIST = 1001,
  IDC_DEMO_MULTI = 1002,
  IDC_DEMO_DROPDOWN = 1003,
  IDC_DEMO_DROPLIST = 1004,
  IDC_DEMO_SIMPLE = 1005,
  IDC_DEMO_CHECK = 1006,
  IDC_DEMO_CHECK3 = 1007,
  IDC_DEMO_RADIO_A1 = 1010,
  IDC_DEMO_RADIO_A2 = 1011,
  IDC_DEMO_RADIO_A3 = 1012,
  IDC_DEMO_RADIO_B1 = 1013,
  IDC_DEMO_RADIO_B2 = 1014,
  IDC_DEMO_DOUBLE1 = 1020,
  IDC_DEMO_DOUBLE2 = 1021,
  IDC_DEMO_INT1 = 1022,
  IDC_DEMO_INT2 = 1023,
  IDC_DEMO_UINT = 1024,
  IDC_DEMO_TEXT = 1025,
  IDC_DEMO_TEXTML = 1026,
  IDC_DEMO_REVERT = 1030,
  IDC_DEMO_SETVALUES = 1031,
};

class DlgItemDemo1_Class final : public BaseDialog_Class {
 public:
  DlgItemDemo1_Class();

  int DialogWM_INITDIALOG_Local() override;
  int DialogProcess(int control_id, int notification) override;
  int DialogDisplayFinish(INT_PTR display_result) override;
  // Writes every value with its changed flag to the diagnostic log.
  void DlgItemDemo1_DLogSelf();

  int list_value = 0;
  std::vector<int> multi_values;
  int dropdown_value = 0;
  int droplist_value = 0;
  int simple_value = 0;
  int check = 0;
  int check3 = 0;
  int radio_a = 0;
  int radio_b = 0;
  double double1 = 0;
  double double2 = 0;
  int int1 = 0;
  int int2 = 0;
  unsigned int uint1 = 0;
  std::string text;
  std::string lines;
};

// Creates the demonstration object once and runs its dialog, logging the
// values before and after. Returns the display result.
INT_PTR DlgItemDemo1Show();
// The object DlgItemDemo1Show runs (created on first use).
DlgItemDemo1_Class* DlgItemDemo1Object();
// Drops the object; the next use creates it afresh (tests).
void ResetDlgItemDemo1();
