// The angle choice of the multiple-angle base (Move > Angle of Incidence on
// that base, "HARD_INCIDENCE_DLG" with its combo box): the base's discrete
// angles by description, the present one preselected, and the base's home
// behind "&Home Stages". UI thread.
#pragma once

#include "core/base_dialog.h"

class PrulAngleDlg_Class final : public BaseDialog_Class {
 public:
  PrulAngleDlg_Class() { template_name = "HARD_INCIDENCE_DLG"; }

  int DialogExchange_Local() override;
  int DialogProcess(int control, int notification) override;

  int index = -1;  // the discrete angle chosen (below 0: none)
};

// The one dialog object.
PrulAngleDlg_Class& PrulAngleDlg();
